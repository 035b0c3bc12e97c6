#pragma once

// Private to the platform layer: calls on an entry named inside a folder descriptor, or beside the working folder with
// AT_FDCWD, which the path functions and the open folders share.

#include <string>
#include <vector>

#include "brackwen-platform/file_system.h"

namespace brackwen {

/// The name of one entry of a folder, ready for the system: "", ".", "..", and names with "/" or NUL are
/// `invalid_argument`.
HostResult<std::string> entry_name(std::string_view name);

/// `flags` as for statx: AT_SYMLINK_NOFOLLOW describes a link itself, AT_EMPTY_PATH the descriptor itself.
HostResult<FileMetadata> metadata_at(int folder, const char* name, int flags);

/// The names in the folder that `name` leads to, without "." and "..". `flags` may add O_NOFOLLOW.
HostResult<std::vector<std::string>> names_at(int folder, const char* name, int flags);

/// Removes an entry with everything below it, following no link.
HostResult<void> remove_entry_at(int parent, const char* name);

/// Without `replace`, fails with `file_exists` when anything has the new name, and with `operation_not_supported` where
/// the file system can refuse a taken name in neither way that it has (as some network and user-space ones cannot).
HostResult<void> rename_at(int from_folder, const char* from, int to_folder, const char* to, bool replace);

}  // namespace brackwen
