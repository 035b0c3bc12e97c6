#pragma once

#include <memory>
#include <vector>

#include "brackwen-core/container/container.h"
#include "support/image_builder/image_builder.h"
#include "support/memory_source.h"
#include "support/results.h"

// Containers made by the image builder, opened from memory.

namespace brackwen::test {

/// One record of a file-system leaf, where it lies in the leaf's block.
struct PlacedRecord {
  uint64_t block = 0;
  size_t key = 0;
  size_t key_size = 0;
  size_t value = 0;
  uint64_t header = 0;  ///< The key's first eight bytes: object id and record type.
};

/// The records of the leaf stored at `block`, whose bytes are `bytes`, as its table of contents places them.
inline std::vector<PlacedRecord> leaf_records(ByteView bytes, uint64_t block) {
  std::vector<PlacedRecord> records;
  const size_t toc = 56 + read_u16_le(bytes, 40);
  const size_t keys = toc + read_u16_le(bytes, 42);
  const size_t values_end = bytes.size() - ((read_u16_le(bytes, 32) & 1) != 0 ? 40 : 0);
  for (uint32_t i = 0; i < read_u32_le(bytes, 36); ++i) {
    const size_t entry = toc + i * 8;
    const size_t key = keys + read_u16_le(bytes, entry);
    records.push_back({block, key, read_u16_le(bytes, entry + 2), values_end - read_u16_le(bytes, entry + 4),
                       read_u64_le(bytes, key)});
  }
  return records;
}

inline std::shared_ptr<MemorySource> memory_source(Bytes bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}

inline std::shared_ptr<Container> open_container(Bytes bytes) {
  return must(Container::open(memory_source(std::move(bytes))));
}

inline std::shared_ptr<Container> open_container(const ImageBuilder& builder) {
  return open_container(builder.build().bytes);
}

/// Volume 0 of a container with one volume that `describe` fills.
template <class Describe>
Volume volume_with(Describe describe, VolumeOptions options = {}) {
  ImageBuilder builder;
  describe(builder.volume("Data", std::move(options)));
  return must(open_container(builder)->open_volume(0));
}

inline std::string text_of(const Bytes& bytes) { return std::string(chars_of(bytes)); }

/// The leaves of a file-system tree that hold records of `object_id` and `type` and nothing else.
inline std::vector<NodeLayout> leaves_holding_only(Image& image, const TreeLayout& tree, uint64_t object_id,
                                                   RecordType type) {
  std::vector<NodeLayout> found;
  for (const NodeLayout& leaf : tree.leaves()) {
    const std::span<uint8_t> block = image.block(leaf.block);
    const BTreeNode node = must(BTreeNode::parse(Bytes(block.begin(), block.end()), leaf.block, false));
    bool only = node.key_count() != 0;
    for (uint32_t i = 0; i < node.key_count() && only; ++i) {
      const uint64_t header = read_u64_le(must(node.entry(i, BtreeInfo{})).key, 0);
      only = (header & kObjectIdMask) == object_id && header >> kRecordTypeShift == static_cast<uint64_t>(type);
    }
    if (only) found.push_back(leaf);
  }
  return found;
}

/// Where entry `index` of a node's key lies in its block, from the node's table of contents.
inline size_t key_offset(Image& image, uint64_t block, uint32_t index, bool fixed_sizes = false) {
  const std::span<const uint8_t> bytes = image.block(block);
  const size_t toc = 56 + read_u16_le(bytes, 40);
  const size_t keys = toc + read_u16_le(bytes, 42);
  return keys + read_u16_le(bytes, toc + index * (fixed_sizes ? 4 : 8));
}

/// Where the value of the leaf record with this key header lies in its block.
inline std::optional<size_t> value_offset(Image& image, const NodeLayout& leaf, uint64_t header) {
  const std::span<const uint8_t> bytes = image.block(leaf.block);
  const size_t toc = 56 + read_u16_le(bytes, 40);
  const size_t keys = toc + read_u16_le(bytes, 42);
  const size_t values_end = bytes.size() - ((read_u16_le(bytes, 32) & 1) != 0 ? 40 : 0);
  for (uint32_t i = 0; i < read_u32_le(bytes, 36); ++i) {
    if (read_u64_le(bytes, keys + read_u16_le(bytes, toc + i * 8)) == header) {
      return values_end - read_u16_le(bytes, toc + i * 8 + 4);
    }
  }
  return std::nullopt;
}

}  // namespace brackwen::test
