/*
 * Numbers a container's blocks and passes finished bytes to the sink at byte offsets; reserving is
 * separate from writing, so a block's address can be used before its content exists.
 */
#include "support/image_builder/block_store.h"

#include <utility>

#include "support/image_builder/encryption.h"

namespace brackwen::test::disk {

BlockStore::BlockStore(uint32_t block_size, Sink sink) : block_size_(block_size), sink_(std::move(sink)) {}

uint64_t BlockStore::allocate(uint64_t count) { return std::exchange(next_block_, next_block_ + count); }

void BlockStore::write_data(uint64_t address, std::span<uint8_t> blocks, std::span<const uint8_t> key,
                            uint64_t tweak_block) {
  if (!key.empty()) xts_encrypt(key, tweak_block * (block_size_ / kSectorSize), blocks);
  sink_(address * block_size_, blocks);
}

void BlockStore::write_object(uint64_t address, Packer& object, std::span<const uint8_t> key, size_t unit_size) {
  Bytes block = object.at(block_size_).take();
  // The checksum covers the plain object, so it has to be in place before the encryption.
  repair_checksum(block);
  if (!key.empty()) xts_encrypt(key, address * (block_size_ / unit_size), block, unit_size);
  sink_(address * block_size_, block);
  metadata_blocks_.push_back(address);
}

}  // namespace brackwen::test::disk
