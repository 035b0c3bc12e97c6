#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brackwen-platform/atomic_file.h"
#include "brackwen-platform/open_folder.h"
#include "brackwen-platform/stream_copy.h"

// Every write into a host folder goes through here. It works beneath a folder held open, so a folder that is renamed
// or swapped for a link meanwhile leads nowhere else; a file is written under a temporary name that no entry had and
// takes its name only when complete; and an entry is replaced only where the caller says so.

namespace brackwen {

/// What has a target's name in a folder, as a write sees it.
enum class TargetState {
  Missing,
  Folder,  ///< A real folder, not a link to one.
  Taken,   ///< Anything else: a file, a link, a device.
};

HostResult<TargetState> target_state(const OpenFolder& folder, std::string_view name);

/// Creates the destination with its missing parents and holds it open. Links on the way are followed: the user named
/// it.
HostResult<OpenFolder> open_destination(const HostPath& destination);

/// The folder `name` of `parent`, made when it is missing and never entered through a link. Anything else with the name
/// is `file_exists`, unless `existing` says to replace it: then it is removed first.
HostResult<OpenFolder> enter_folder(const OpenFolder& parent, std::string_view name, Existing existing);

struct FileCopy {
  Existing existing = Existing::Keep;
  bool with_digest = false;
  /// The source's permission bits, or else the host's default for a new file.
  bool keep_permissions = true;
  /// The source's modification and access times, or else the time of the copy.
  bool keep_times = true;
};

/// Copies a regular file to the entry `name` of `folder`. Nothing is left behind after a failure.
HostResult<CopyOutcome> copy_file_into(const ReadOnlyFile& input, const OpenFolder& folder, std::string_view name,
                                       const FileCopy& how);

struct WrittenFile {
  AtomicFile file;
  CopyOutcome outcome;
};

/// The copy of `copy_file_into`, left under its temporary name for the caller to commit; `how.existing` is the
/// caller's to apply.
HostResult<WrittenFile> write_copy(const ReadOnlyFile& input, const OpenFolder& folder, std::string_view name,
                                   const FileCopy& how);

/// Written files that wait under their temporary names, to be flushed together (a fraction of the cost of one at a
/// time) and then to take their names in the order they came. A file left waiting when the batch goes is removed.
class FileBatch {
 public:
  struct Entry {
    std::string name;  ///< As the caller names it in a warning.
    std::string path;  ///< Below the destination.
    uint64_t size = 0;
    Existing existing = Existing::Keep;
  };
  /// Told of each file once it has taken its name, or failed to.
  using Done = std::function<void(const Entry&, const HostResult<void>&)>;

  explicit FileBatch(Done done) : done_(std::move(done)) {}

  /// To be called before a file named `name` is created: a waiting file may hold that name as its temporary one.
  void prepare(std::string_view name);
  /// Commits the whole batch once it holds many files or many bytes.
  void add(AtomicFile file, Entry entry);
  /// Gives the folder `name` of `parent` its times once the files that wait have taken their names, which changes
  /// them. To be called once the folder holds all that it will: then its own folders have theirs already.
  void keep_times(const OpenFolder& parent, std::string name, const FileTimes& times);
  void commit();

 private:
  Done done_;
  std::vector<AtomicFile> files_;
  std::vector<Entry> entries_;  ///< One for each of `files_`.
  struct FolderTimes {
    OpenFolder parent;
    std::string name;
    FileTimes times;
  };
  std::vector<FolderTimes> folder_times_;
  uint64_t bytes_ = 0;
};

/// Writes a whole file to the entry `name` of `folder`.
HostResult<void> write_file_into(const OpenFolder& folder, std::string_view name, ByteView content, Existing existing,
                                 const AtomicFileOptions& options = {});

/// What a write would replace, to be shown whole and handed back as the agreement.
struct ReplacePlan {
  std::string folder;              ///< The destination's `folder_token`.
  std::vector<std::string> paths;  ///< Every target that would be replaced, in the order found.
};

/// The person's answer to what a write into a host folder would replace there. The agreement covers the destination as
/// it was when they were asked, and exactly the targets listed to them: whatever is new since is kept.
struct ReplaceConsent {
  enum class Kind {
    Ask,     ///< Nothing may be replaced: a target that exists refuses the write before anything is written.
    Plan,    ///< Nothing is written: the write only says, in `plan`, what it would replace.
    Agreed,  ///< `paths` may be replaced, in the folder whose token is `folder` and no other.
  };
  Kind kind = Kind::Ask;
  std::string folder;
  std::vector<std::string> paths;
  ReplacePlan* plan = nullptr;  ///< Where a `Plan` goes; the caller's.
};

/// What a write found before it wrote: the targets that it would replace, by their paths below its destination
/// ("a.txt", "d/b.txt"). Once settled by the person's answer, the targets that it may replace.
class Replaceable {
 public:
  void add(std::string path);
  /// Whether anything was found.
  bool empty() const { return paths_.empty(); }
  const std::vector<std::string>& paths() const { return paths_; }
  Existing at(std::string_view path) const;

  /// "3 existing files would be replaced: a.txt, d/b.txt, c.txt": the first five in the order found.
  std::string refusal() const;

  /// The warning for a target that was kept: one found that the person was not asked about, or one that appeared
  /// while the write ran.
  std::string kept_text(std::string_view path) const;
  /// The failure of a write that answers only a count, once it has written the rest, for the targets that it kept.
  std::string kept_failure(std::string_view during, const std::vector<std::string>& paths) const;

 private:
  friend TextResult<std::optional<Replaceable>> settle(Replaceable found, const OpenFolder& destination,
                                                       const HostPath& shown_as, const ReplaceConsent& consent);

  std::vector<std::string> paths_;
  std::unordered_set<std::string> lookup_;
  std::unordered_set<std::string> unasked_;  ///< Found, but not among those that the person agreed to.
};

/// A text that tells this folder from any other that takes its path later, the same for as long as it is this folder.
HostResult<std::string> folder_token(const OpenFolder& folder);

/// What a write may replace, once it has found what `destination` holds, by the person's answer. None when it is to
/// stop with nothing written and answer the plan, which is then in `consent.plan`. Fails with the text to answer when
/// it must stop before writing: a refusal naming what it would replace, or a destination that is no longer the folder
/// that the agreement was given for (`shown_as` names it).
TextResult<std::optional<Replaceable>> settle(Replaceable found, const OpenFolder& destination,
                                              const HostPath& shown_as, const ReplaceConsent& consent);

/// What a removal that may remove only what it expects did.
enum class Removal {
  Removed,  ///< Or it was gone already.
  Kept,     ///< It was not the entry expected, or not as it was.
};

/// Removes the entry `name` of `folder` only while it is still the file that `expected` describes, of the same size and
/// times: never one that took its name or changed meanwhile. It is moved aside under a name that no entry had, looked
/// at there, and put back unless it is that file.
HostResult<Removal> remove_if_unchanged(const OpenFolder& folder, std::string_view name, const FileMetadata& expected);

/// The same for the folder `expected`, and only while it is empty.
HostResult<Removal> remove_folder_if_same(const OpenFolder& folder, std::string_view name, const FileId& expected);

/// "a.txt, b.txt", at most five, then ", and {M} more".
std::string list_paths(const std::vector<std::string>& paths);

/// The warning for a target that something else took while the copy ran, and that was kept.
std::string appeared_text(std::string_view path);

}  // namespace brackwen
