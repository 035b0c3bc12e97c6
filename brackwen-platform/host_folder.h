#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brackwen-platform/open_folder.h"

namespace brackwen {

/// How the last name of a path is taken when it is a link.
enum class LastLink {
  Follow,  ///< As what it leads to.
  Keep,    ///< As the link itself.
};

/// What tells a folder from any other that takes its path later: a folder removed and made again, or another disk
/// mounted where one was. Device and number alone come back for the new one, so the file system's own handle of the
/// folder, its birth time and the mount it is reached through count as well, each where the host keeps it.
struct FolderIdentity {
  FileId id;
  std::string handle;  ///< Empty where the file system gives none.
  std::optional<Timestamp> created;
  uint64_t mount = 0;  ///< 0 where the kernel cannot say.

  bool operator==(const FolderIdentity&) const = default;
};

/// Of a folder held open, as it is now.
HostResult<FolderIdentity> identity_of(const OpenFolder& folder);

/// What a path names beneath a `HostFolder`: the folder that holds it, and the entry itself unless the name is free.
/// The entry is held open, so what it describes is what is then read, listed or changed, whatever is renamed or
/// swapped meanwhile.
class HostEntry {
 public:
  /// False when the name is free, or is a link taken as what it leads to and leads nowhere.
  bool exists() const { return entry_.is_open(); }
  /// Of the entry, or of where its link leads when that was followed. Only when it exists.
  const FileMetadata& metadata() const { return metadata_; }
  bool is_folder() const { return exists() && metadata_.kind == FileKind::Directory; }
  /// Whether the last name was a link, followed to what `metadata` describes.
  bool followed_link() const { return followed_link_; }

  /// The folder that holds the entry, or the followed link; none for the root itself.
  const std::optional<OpenFolder>& parent() const { return parent_; }
  /// The name in `parent`; empty for the root.
  const std::string& name() const { return name_; }

  /// The entry as a folder, when it is one.
  HostResult<OpenFolder> open_folder() const;
  /// The regular file that `metadata` describes; anything else is an error, and opening never waits.
  HostResult<ReadOnlyFile> open_file() const;
  /// What a link that was kept says.
  HostResult<HostPath> link_target() const;
  /// Where the entry is now, for what must be given as a path.
  HostResult<HostPath> current_path() const;

 private:
  friend class HostFolder;

  std::optional<OpenFolder> parent_;
  std::string name_;
  Descriptor entry_;  ///< Opened with O_PATH.
  FileMetadata metadata_;
  bool followed_link_ = false;
};

/// A folder of the host, opened once, that nothing reached through it can leave. Every path is looked up beneath the
/// opened folder, never by a path read again later: by the kernel where it can keep a lookup beneath a folder,
/// otherwise one name at a time without following links. A link inside is followed only once it is known to lead to
/// the folder or below it, so a link that leads inside works and one that leads out, or is swapped in meanwhile, is
/// refused. Immutable once opened; its calls may run on several threads at once.
class HostFolder {
 public:
  struct Options {
    /// Off, every path is looked up one name at a time, as on a kernel that cannot do it.
    bool kernel_lookup = true;
  };

  /// Opens the folder that `path` leads to now, links followed.
  static HostResult<HostFolder> open(const HostPath& path, Options options);
  static HostResult<HostFolder> open(const HostPath& path) { return open(path, Options()); }

  const FileId& id() const { return identity_.id; }
  /// Of the folder held open, taken when it was opened.
  const FolderIdentity& identity() const { return identity_; }

  /// The entry that `names` lead to from `from` (an entry of this folder that is a folder; the root when none). Fails
  /// with `cross_device_link` when the path leads outside, `no_such_file_or_directory` or `not_a_directory` when a
  /// folder on the way is missing, `invalid_argument` for a name that names no entry. A free last name is no error.
  HostResult<HostEntry> find(std::span<const std::string> names, LastLink last, const HostEntry* from = nullptr) const;

  /// The entry `name` of a folder that was reached through this one, as `find` takes a last name.
  HostResult<HostEntry> entry_in(const OpenFolder& folder, std::string_view name, LastLink last) const;

  /// The root itself.
  HostResult<HostEntry> root() const;

  /// How the folder itself compares names, as `OpenFolder::name_case`.
  HostResult<NameCase> name_case() const { return folder_.name_case(); }

  /// Whether a folder lies beneath this one, or is it.
  HostResult<bool> holds(const OpenFolder& folder) const { return folder.lies_within(identity_.id); }

  /// The kind of what `names` lead to from the root, inside or out, looked up by the kernel as any path and read no
  /// further: only to word a refusal.
  std::optional<FileKind> kind_anywhere(std::span<const std::string> names, LastLink last) const;

 private:
  HostFolder(OpenFolder folder, FolderIdentity identity, Options options);

  HostResult<OpenFolder> reach_folder(const OpenFolder& from, std::span<const std::string> names) const;
  HostResult<OpenFolder> walk_folder(const OpenFolder& from, std::span<const std::string> names) const;
  HostResult<HostEntry> take_last(OpenFolder parent, std::string_view name, LastLink last) const;
  HostResult<void> follow_link(OpenFolder folder, Descriptor link, HostEntry& entry) const;

  OpenFolder folder_;
  FolderIdentity identity_;
  Options options_;
};

}  // namespace brackwen
