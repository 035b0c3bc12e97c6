#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brackwen-base/date.h"
#include "brackwen-platform/host_error.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

enum class FileKind {
  File,
  Directory,
  Link,
  Device,
  Other,  ///< A FIFO or a socket.
};

/// Equal for every path that leads to the same entry.
struct FileId {
  uint64_t device = 0;
  uint64_t number = 0;

  bool operator==(const FileId&) const = default;
};

struct FileMetadata {
  FileKind kind = FileKind::Other;
  FileId id;
  uint64_t size = 0;
  uint32_t permissions = 0;
  bool owned_by_user = false;
  std::optional<Timestamp> created;  ///< Not every file system keeps it.
  Timestamp modified;
  Timestamp changed;  ///< Of the inode: any write, rename or change of its metadata.
  Timestamp accessed;
};

/// The times that a copy keeps of what it copies.
struct FileTimes {
  Timestamp modified;
  Timestamp accessed;
};

/// Describes what the path leads to, following links.
HostResult<FileMetadata> metadata(const HostPath& path);

/// Describes the entry itself, also when it is a link.
HostResult<FileMetadata> link_metadata(const HostPath& path);

// These follow links, and answer false when the path cannot be examined.
bool is_file(const HostPath& path);
bool is_folder(const HostPath& path);
bool is_same_file(const HostPath& a, const HostPath& b);

/// Whether anything has this name, a dangling link included.
bool entry_exists(const HostPath& path);

HostResult<HostPath> read_link(const HostPath& path);

/// The absolute path of an existing entry, with every link resolved.
HostResult<HostPath> canonical_path(const HostPath& path);

/// The names in a folder, in the host's order and in its own bytes, without "." and "..".
HostResult<std::vector<std::string>> list_folder(const HostPath& path);

/// Creates a folder and its missing parents. An existing folder, or a link to one, is no error.
HostResult<void> create_folders(const HostPath& path);

/// Creates one folder or reuses it, never through a link, and the folder is the user's own and closed to everybody
/// else. Fails on a folder or link that someone else put there.
HostResult<void> ensure_private_folder(const HostPath& path);

/// Removes one entry that is not a folder; a link is removed, not followed.
HostResult<void> remove_file(const HostPath& path);

/// Removes an entry with everything below it. Links are removed, never followed.
HostResult<void> remove_tree(const HostPath& path);

}  // namespace brackwen
