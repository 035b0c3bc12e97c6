#pragma once

#include <vector>

#include "brackwen-base/lru_cache.h"
#include "brackwen-base/run_map.h"
#include "brackwen-block/block_source.h"
#include "brackwen-block/udif_tables.h"

namespace brackwen {

/// The virtual disk of a UDIF image (.dmg). An image with chunks other than zeros, raw and zlib opens, and reading
/// those chunks fails with `UnsupportedCompression`. A chunk whose data is shorter or longer than it declares fails
/// where it is read.
class UdifImage final : public BlockSource {
 public:
  static bool has_trailer(const BlockSource& file);
  static BlockResult<std::shared_ptr<UdifImage>> open(SharedSource file);

  uint64_t size() const override { return size_; }
  uint32_t sector_size() const override { return kUdifSectorSize; }
  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override;
  std::string_view kind_name() const override { return "udif-dmg"; }

 private:
  using DecodedChunk = std::shared_ptr<const Bytes>;
  using ChunkCache = LruCache<const UdifChunk*, DecodedChunk>;

  UdifImage(std::vector<UdifChunk> chunks, SharedSource inner, uint64_t size);

  BlockResult<void> read_chunk(const UdifChunk& chunk, uint64_t within, MutableByteView piece) const;

  RunMap<UdifChunk, &UdifChunk::out_offset, &UdifChunk::out_len> chunks_;
  SharedSource inner_;
  uint64_t size_;
  mutable ChunkCache cache_;
};

}  // namespace brackwen
