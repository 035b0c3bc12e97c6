#pragma once

#include <optional>
#include <vector>

#include "brackwen-block/block_source.h"
#include "brackwen-block/plist/plist.h"

namespace brackwen {

constexpr uint32_t kUdifSectorSize = 512;

/// One run of the virtual disk, and where the image file stores it.
struct UdifChunk {
  uint64_t out_offset = 0;
  uint64_t out_len = 0;
  uint64_t in_offset = 0;
  uint64_t in_len = 0;
  uint32_t chunk_type = 0;
};

/// The chunks of every table in an image's property list, sorted by `out_offset`.
BlockResult<std::vector<UdifChunk>> read_chunk_tables(const PlistValue& root, uint64_t data_fork_offset);

/// The largest end of a chunk that does not overflow.
std::optional<uint64_t> max_chunk_end(const std::vector<UdifChunk>& chunks);

}  // namespace brackwen
