#pragma once

#include "brackwen-block/block_source.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// Opens a sparse bundle, a UDIF image, a raw image or a device as the disk that it holds, behind a block cache.
BlockResult<SharedSource> open_source(const HostPath& path);

}  // namespace brackwen
