#pragma once

#include <functional>

#include "support/image_builder/object.h"

namespace brackwen::test::disk {

/// Hands out the blocks of a container in order, and passes what is written to a sink.
class BlockStore {
 public:
  using Sink = std::function<void(uint64_t byte_offset, std::span<const uint8_t> bytes)>;

  BlockStore(uint32_t block_size, Sink sink);

  uint32_t block_size() const { return block_size_; }
  uint64_t blocks_used() const { return next_block_; }
  const std::vector<uint64_t>& metadata_blocks() const { return metadata_blocks_; }

  /// Returns the first of `count` fresh blocks.
  uint64_t allocate(uint64_t count = 1);

  /// Encrypts `blocks` in place first, as if they lay at `tweak_block`, unless `key` is empty.
  void write_data(uint64_t address, std::span<uint8_t> blocks, std::span<const uint8_t> key, uint64_t tweak_block);

  /// Pads `object` to a block and gives it its checksum. Unless `key` is empty it is then encrypted in units of
  /// `unit_size`, numbered from the start of the container.
  void write_object(uint64_t address, Packer& object, std::span<const uint8_t> key = {},
                    size_t unit_size = kSectorSize);

 private:
  uint32_t block_size_;
  Sink sink_;
  uint64_t next_block_ = 0;
  std::vector<uint64_t> metadata_blocks_;
};

}  // namespace brackwen::test::disk
