#pragma once

#include <memory>

#include "brackwen-core/container/container.h"
#include "support/image_builder/image_builder.h"
#include "support/memory_source.h"
#include "support/results.h"

// Containers made by the image builder, opened from memory.

namespace brackwen::test {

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

}  // namespace brackwen::test
