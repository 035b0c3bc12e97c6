#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brackwen-platform/descriptor.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/read_only_file.h"

namespace brackwen {

/// Whether a folder's names are compared byte for byte, or with case folded: then "REN-A.txt" is the name "ren-a.txt".
enum class NameCase : uint8_t { Exact, Folded };

/// What the host tells of a folder that decides how it compares names.
struct NameCaseFacts {
  uint64_t file_system_type = 0;   ///< The magic number that the file system reports for itself.
  std::optional<bool> casefolded;  ///< The folder's own case-folding flag; none when it cannot be read.
  bool on_block_device = false;  ///< Whether its files carry the number of a block device rather than an anonymous one.
};

/// FAT, exFAT, NTFS and HFS+ fold case, as does a folder that has the flag; a FUSE mount over a block device is taken
/// to fold, since the disks mounted that way are those of other systems (NTFS and exFAT), where a name that differs
/// from another only in case stands for the same file. A folder whose flag cannot be read, on a file system that can
/// set it, is taken to fold too: refusing such a name is the lesser fault.
NameCase name_case_of(const NameCaseFacts& facts);

/// A folder held open. Each name given to it is one entry of this very folder, never a path ("", ".", "..", a name with
/// "/" or NUL fail with `invalid_argument`), and no call follows a link at that name. So a folder that is renamed, or
/// swapped for a link, meanwhile cannot lead a call anywhere else. Its calls may run on several threads at once.
class OpenFolder {
 public:
  /// Opens the folder that `path` leads to, links followed, as a user names it.
  static HostResult<OpenFolder> open(const HostPath& path);

  /// Another handle on the same folder.
  HostResult<OpenFolder> duplicate() const;

  /// The folder itself.
  HostResult<FileMetadata> describe() const;
  /// The entry itself, also when it is a link.
  HostResult<FileMetadata> describe(std::string_view name) const;
  /// In the host's order and in its own bytes.
  HostResult<std::vector<std::string>> names() const;
  HostResult<HostPath> link_target(std::string_view name) const;

  /// A folder of this one; a link is `not_a_directory` or `too_many_symbolic_link_levels`.
  HostResult<OpenFolder> folder(std::string_view name) const;
  /// A regular file of this one; a link, a folder, a FIFO or a device is an error, and opening never waits.
  HostResult<ReadOnlyFile> file(std::string_view name) const;

  /// Fails with `file_exists` when the name is taken.
  HostResult<void> create_folder(std::string_view name) const;
  /// Creates the folder or reuses it, never through a link: `file_exists` when something else has the name.
  HostResult<OpenFolder> make_or_reuse_folder(std::string_view name) const;
  /// Removes one entry that is not a folder; a link is removed, not followed.
  HostResult<void> remove_file(std::string_view name) const;
  /// Removes an entry with everything below it, following no link.
  HostResult<void> remove_tree(std::string_view name) const;
  /// Removes a folder of this one only when it is empty: `directory_not_empty` otherwise.
  HostResult<void> remove_empty_folder(std::string_view name) const;
  /// Puts the folder's entries, as they now are, on the disk.
  HostResult<void> flush() const;
  /// Moves an entry into `folder` under `new_name`. Without `replace`, fails with `file_exists` when the name is taken,
  /// and with `operation_not_supported` where the file system offers no way to refuse a taken name.
  HostResult<void> rename(std::string_view name, const OpenFolder& folder, std::string_view new_name,
                          bool replace) const;

  /// Sets the times of the entry itself, also when it is a link.
  HostResult<void> set_times(std::string_view name, const FileTimes& times) const;

  /// Whether this folder is the folder `id`, or lies anywhere below it.
  HostResult<bool> lies_within(const FileId& id) const;

  /// How this folder compares the names of its entries, by `name_case_of`.
  HostResult<NameCase> name_case() const;

  /// The bytes that the user may still write there, when the host knows.
  std::optional<uint64_t> available_space() const;

  /// For this layer only.
  int descriptor() const { return descriptor_.get(); }
  explicit OpenFolder(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}

 private:
  Descriptor descriptor_;  ///< Opened with O_PATH: it reads nothing by itself.
};

}  // namespace brackwen
