#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/mounted/mounted_source.h"
#include "brackwen-platform/open_folder.h"

// Changes of one entry of a mounted volume, straight on the host's files and always behind the path guard. Their texts
// are Turkish. Nothing serialises two changes of the same entries: the host file system decides.

namespace brackwen {

/// Answers the new folder's volume path.
TextResult<std::string> mounted_create_folder(const MountedSource& source, size_t volume_index,
                                              std::string_view parent_path, std::string_view name);

/// Removes a file, a link (never what it leads to) or a folder with everything below it.
TextResult<void> mounted_delete_entry(const MountedSource& source, size_t volume_index, std::string_view path);

/// Answers the entry's new volume path. Never replaces an existing entry, a dangling link included. Where the folder
/// folds case, the entry may take another spelling of its own name.
TextResult<std::string> mounted_rename_entry(const MountedSource& source, size_t volume_index, std::string_view path,
                                             std::string_view new_name);

/// Renames the entry `name` of `folder`, which `entry` describes, as `mounted_rename_entry` does, with the folder's
/// case rule given: `rule` is what the folder reports of itself.
TextResult<void> rename_entry_in(const OpenFolder& folder, const std::string& name, const FileMetadata& entry,
                                 std::string_view new_name, NameCase rule);

/// Replaces a file's content at once: readers see the old content or the new one, never a part. The file keeps its
/// permission bits. Answers the number of bytes written.
TextResult<uint64_t> mounted_save_text_file(const MountedSource& source, size_t volume_index, std::string_view path,
                                            std::string_view content);

/// Writes a new file as `mounted_save_text_file` does, but refuses ("'{}' adında bir öğe zaten var.") when anything
/// has its name, in the same step that gives the file its name: an entry that cannot be read, a link and one made
/// meanwhile are never replaced.
TextResult<uint64_t> mounted_create_text_file(const MountedSource& source, size_t volume_index, std::string_view path,
                                              std::string_view content);

}  // namespace brackwen
