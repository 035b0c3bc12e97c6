/*
 * Turns a raw block into a node by decoding its header once and keeping the positions from which
 * entries are later located. A node read from disk is parsed first, then held against the expected
 * object header and root flag. The table and key offsets are taken as the block gives them; bounds
 * are tested when an entry is located.
 */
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
  // At least 56 + 40 = 96 bytes, so that the constructor's header reads and a root's trailing info
  // stay inside the block.
  if (block.size() < kDataOffset + kInfoSize) return invalid_structure("B-tree node block too small");
  if (verify) TRY(verify_object_checksum(block, block_number));
  return BTreeNode(std::move(block));
}

Result<BTreeNode> BTreeNode::read(Bytes block, uint64_t address, const ExpectedObject& expected, bool verify_checksum) {
  BTreeNode node = TRY(parse(std::move(block), address, verify_checksum));
  TRY(check_object_header(node.block_, expected, address));
  // The header and the flags are two records of the same fact; a root that disagrees is no root.
  if (node.info_.has_value() != (expected.type == ObjectType::TreeRoot)) {
    return invalid_structure("B-tree node {} (object {}) {} flagged as a root", address, expected.oid,
                             node.info_ ? "is wrongly" : "is not");
  }
  return node;
}

// The initialisers read `block_`, since the parameter has been moved from by then. They depend on
// the declaration order: `block_` first, and `toc_start_` before `key_start_`.
BTreeNode::BTreeNode(Bytes block)
    : block_(std::move(block)),
      key_count_(read_u32_le(block_, kKeyCountOffset)),
      level_(read_u16_le(block_, kLevelOffset)),
      toc_start_(kDataOffset + read_u16_le(block_, kTableSpaceOffset)),
      key_start_(toc_start_ + read_u16_le(block_, kTableSpaceOffset + 2)),
      value_end_(block_.size()) {
  const uint16_t flags = read_u16_le(block_, kFlagsOffset);
  // Level 0 makes a leaf even without the flag. In nodes with fixed sizes this decides whether a
  // value takes the info's size or 8 bytes.
  is_leaf_ = (flags & kLeafFlag) != 0 || level_ == 0;
  has_fixed_sizes_ = (flags & kFixedSizeFlag) != 0;
  if ((flags & kRootFlag) != 0) {
    info_ = read_info(ByteView(block_).last(kInfoSize));
    // Value offsets count back from here: in a 4096-byte root from 4056, elsewhere from the
    // block's end.
    value_end_ -= kInfoSize;
  }
}

// Counts up to the block's end: with 4096 bytes, a table at 56 and 4-byte entries, 4040 / 4 =
// 1010. A table that starts past the end gives 0.
uint32_t BTreeNode::capacity() const {
  return static_cast<uint32_t>(saturating_sub(block_.size(), toc_start_) / toc_entry_size());
}

Failure<ApfsError> BTreeNode::entry_error(EntryFault fault, uint32_t index) const {
  const std::string_view kind = has_fixed_sizes_ ? "Fixed" : "Variable";
  switch (fault) {
    case EntryFault::None:
    case EntryFault::Index: return invalid_structure("B-tree index {} out of range (nkeys={})", index, key_count_);
    case EntryFault::Toc: return invalid_structure("{}-KV TOC out of bounds", kind);
    case EntryFault::Value: return invalid_structure("{}-KV value offset underflow", kind);
    case EntryFault::Slice: break;
  }
  return invalid_structure("{}-KV entry slice out of bounds", kind);
}

}  // namespace brackwen
