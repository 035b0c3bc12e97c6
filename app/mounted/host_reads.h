#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mounted/mounted_source.h"
#include "brackwen-base/bytes.h"
#include "brackwen-core/services/search.h"
#include "brackwen-core/services/space.h"
#include "brackwen-core/volume/entry.h"
#include "brackwen-platform/file_system.h"

// Reads of a mounted volume, in the same records as the reader core's, so that the page cannot tell the two kinds of
// source apart. They change nothing, follow no link in a walk, and never wait on a FIFO or a device.

namespace brackwen {

/// The record of a host entry, a link described as itself, with what it says when that could be read.
EntryRecord host_entry_record(const FileMetadata& found, std::string name, std::string volume_path,
                              std::optional<std::string> link_target);

/// The folder's entries in listing order. An entry that went meanwhile is left out; one that the host lists and cannot
/// describe fails the listing, naming it ("Cannot read '{}': {}"), as the folder itself does.
TextResult<std::vector<EntryRecord>> mounted_list_dir(const MountedSource& source, size_t volume_index,
                                                      std::string_view volume_path);

TextResult<EntryDetails> mounted_stat_entry(const MountedSource& source, size_t volume_index,
                                            std::string_view volume_path);

/// Entries below a folder whose names match, in the order of a depth-first walk that reads 25 levels of folders at
/// most. Its warnings name each folder that it did not read for that limit, and each entry or folder below the start
/// that it could not read; a start folder that cannot be read fails it. Only the query, the extension, the limit and
/// the pattern flag of `options` count here.
TextResult<SearchResults> mounted_search(const MountedSource& source, size_t volume_index, std::string_view start_path,
                                         const SearchOptions& options);

/// The sizes of the files below a folder, through the same tally as a volume's, whose warnings name what below the
/// start folder could not be read.
TextResult<SpaceReport> mounted_analyze_space(const MountedSource& source, size_t volume_index,
                                              std::string_view start_path);

/// The start of a file for its preview.
struct MountedPreview {
  std::string name;
  uint64_t total_size = 0;
  Bytes bytes;
};

/// Reads at most `budget_for(name)` bytes of a file from `start`. A link is read as itself, which yields no byte of
/// where it leads; a folder, a FIFO or a device is an error.
TextResult<MountedPreview> mounted_preview_read(const MountedSource& source, size_t volume_index,
                                                std::string_view volume_path, uint64_t start,
                                                const std::function<uint64_t(std::string_view name)>& budget_for);

/// The host's own pseudo-file systems and the folders that hold the other mounted volumes.
bool is_skipped_system_dir(const HostPath& path);

}  // namespace brackwen
