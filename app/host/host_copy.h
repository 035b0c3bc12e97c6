#pragma once

#include <string_view>

#include "brackwen-platform/open_folder.h"
#include "brackwen-platform/stream_copy.h"

namespace brackwen {

/// Copies a regular file to `target` through a temporary "{}.part" beside it, then replaces whatever file or link has
/// the target's name. The copy keeps the source's permission bits. A final link of `source` is followed; a FIFO, a
/// device or a folder is an error, never a wait. No temporary file is left behind after a failure.
HostResult<CopyOutcome> copy_host_file(const HostPath& source, const HostPath& target, bool with_digest);

/// Like the other, from a file that is open to the entry `name` of an open folder.
HostResult<CopyOutcome> copy_host_file(const ReadOnlyFile& input, const OpenFolder& folder, std::string_view name,
                                       bool with_digest);

}  // namespace brackwen
