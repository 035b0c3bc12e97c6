#include "brackwen-core/btree/node.h"

#include "brackwen-base/checked.h"

namespace brackwen {
namespace {

constexpr size_t kFlagsOffset = 32;
constexpr size_t kLevelOffset = 34;
constexpr size_t kKeyCountOffset = 36;
constexpr size_t kTableSpaceOffset = 40;
constexpr size_t kDataOffset = 56;
constexpr size_t kInfoSize = 40;

constexpr uint16_t kRootFlag = 0x0001;
constexpr uint16_t kLeafFlag = 0x0002;
constexpr uint16_t kFixedSizeFlag = 0x0004;

BtreeInfo read_info(ByteView info) {
  return {
      .key_count = read_u64_le(info, 24),
      .node_count = read_u64_le(info, 32),
      .flags = read_u32_le(info, 0),
      .node_size = read_u32_le(info, 4),
      .key_size = read_u32_le(info, 8),
      .value_size = read_u32_le(info, 12),
  };
}

}  // namespace

Result<BTreeNode> BTreeNode::parse(Bytes block, uint64_t block_number, bool verify) {
  if (block.size() < kDataOffset + kInfoSize) return invalid_structure("B-tree node block too small");
  if (verify) TRY(verify_object_checksum(block, block_number));
  return BTreeNode(std::move(block));
}

BTreeNode::BTreeNode(Bytes block)
    : block_(std::move(block)),
      key_count_(read_u32_le(block_, kKeyCountOffset)),
      toc_start_(kDataOffset + read_u16_le(block_, kTableSpaceOffset)),
      key_start_(toc_start_ + read_u16_le(block_, kTableSpaceOffset + 2)),
      value_end_(block_.size()) {
  const uint16_t flags = read_u16_le(block_, kFlagsOffset);
  is_leaf_ = (flags & kLeafFlag) != 0 || read_u16_le(block_, kLevelOffset) == 0;
  has_fixed_sizes_ = (flags & kFixedSizeFlag) != 0;
  if ((flags & kRootFlag) != 0) {
    info_ = read_info(ByteView(block_).last(kInfoSize));
    value_end_ -= kInfoSize;
  }
}

uint32_t BTreeNode::capacity() const {
  return static_cast<uint32_t>(saturating_sub(block_.size(), toc_start_) / toc_entry_size());
}

Result<BTreeEntry> BTreeNode::entry(uint32_t index, const BtreeInfo& info) const {
  if (index >= key_count_) return invalid_structure("B-tree index {} out of range (nkeys={})", index, key_count_);
  const ByteView block = block_;
  const size_t toc = toc_start_ + index * toc_entry_size();

  if (has_fixed_sizes_) {
    if (toc + toc_entry_size() > block.size()) return invalid_structure("Fixed-KV TOC out of bounds");
    const size_t key = key_start_ + read_u16_le(block, toc);
    const size_t value_offset = read_u16_le(block, toc + 2);
    const size_t value_size = is_leaf_ ? info.value_size : sizeof(uint64_t);
    if (value_offset > value_end_) return invalid_structure("Fixed-KV value offset underflow");
    if (key + info.key_size > block.size() || value_size > value_offset) {
      return invalid_structure("Fixed-KV entry slice out of bounds");
    }
    return BTreeEntry{block.subspan(key, info.key_size), block.subspan(value_end_ - value_offset, value_size)};
  }

  if (toc + toc_entry_size() > block.size()) return invalid_structure("Variable-KV TOC out of bounds");
  const size_t key = key_start_ + read_u16_le(block, toc);
  const size_t key_size = read_u16_le(block, toc + 2);
  const size_t value_offset = read_u16_le(block, toc + 4);
  const size_t value_size = read_u16_le(block, toc + 6);
  if (value_offset > value_end_) return invalid_structure("Variable-KV value offset underflow");
  if (key + key_size > block.size() || value_size > value_offset) {
    return invalid_structure("Variable-KV entry slice out of bounds");
  }
  return BTreeEntry{block.subspan(key, key_size), block.subspan(value_end_ - value_offset, value_size)};
}

}  // namespace brackwen
