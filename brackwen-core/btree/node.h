#pragma once

#include <memory>
#include <optional>

#include "brackwen-core/object.h"

namespace brackwen {

/// No walk descends further than this below a tree's root.
constexpr size_t kMaxTreeDepth = 32;

/// What a root says about its whole tree.
struct BtreeInfo {
  uint64_t key_count = 0;
  uint64_t node_count = 0;
  uint32_t flags = 0;
  uint32_t node_size = 0;
  uint32_t key_size = 0;
  uint32_t value_size = 0;
};

/// Points into its node, and is valid as long as that is.
struct BTreeEntry {
  ByteView key;
  ByteView value;
};

/// One btree_node_phys_t block. Immutable.
class BTreeNode {
 public:
  static Result<BTreeNode> parse(Bytes block, uint64_t block_number, bool verify);

  /// A node read from the disk at `address`: its header must say what `expected` does, and only a root may say that
  /// it is one. Its checksum is verified unless the caller has done so.
  static Result<BTreeNode> read(Bytes block, uint64_t address, const ExpectedObject& expected, bool verify_checksum);

  /// Present exactly in a root.
  const std::optional<BtreeInfo>& info() const { return info_; }

  bool is_leaf() const { return is_leaf_; }
  /// 0 for a leaf; a child lies one below its parent.
  uint16_t level() const { return level_; }
  size_t size_bytes() const { return block_.size(); }

  /// As the node declares it, which can be more than it has room for.
  uint32_t key_count() const { return key_count_; }

  /// The entries that the table of contents has room for.
  uint32_t capacity() const;

  /// `info` is the root's. A refused entry leaves the others readable. Inline: every search and check of a node
  /// asks for many.
  Result<BTreeEntry> entry(uint32_t index, const BtreeInfo& info) const {
    BTreeEntry found;
    if (const EntryFault fault = locate(index, info, found); fault != EntryFault::None)
      return entry_error(fault, index);
    return found;
  }

  /// As `entry`, for the loops that read many: a `Result` passed through memory costs them more than the reading.
  bool try_entry(uint32_t index, const BtreeInfo& info, BTreeEntry& found) const {
    return locate(index, info, found) == EntryFault::None;
  }

  /// The number of leading entries whose key satisfies `is_before`, found by halving.
  template <class Predicate>
  Result<uint32_t> partition_point(const BtreeInfo& info, Predicate is_before) const {
    uint32_t low = 0;
    for (uint32_t high = key_count_; low < high;) {
      const uint32_t middle = low + (high - low) / 2;
      BTreeEntry middle_entry;
      if (const EntryFault fault = locate(middle, info, middle_entry); fault != EntryFault::None)
        return entry_error(fault, middle);
      if (is_before(middle_entry.key)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

 private:
  enum class EntryFault : uint8_t { None, Index, Toc, Value, Slice };

  EntryFault locate(uint32_t index, const BtreeInfo& info, BTreeEntry& found) const {
    if (index >= key_count_) return EntryFault::Index;
    const ByteView block = block_;
    const size_t toc = toc_start_ + index * toc_entry_size();
    if (toc + toc_entry_size() > block.size()) return EntryFault::Toc;

    const size_t key = key_start_ + read_u16_le(block, toc);
    size_t key_size = info.key_size;
    size_t value_offset = 0;
    size_t value_size = 0;
    if (has_fixed_sizes_) {
      value_offset = read_u16_le(block, toc + 2);
      value_size = is_leaf_ ? info.value_size : sizeof(uint64_t);
    } else {
      key_size = read_u16_le(block, toc + 2);
      value_offset = read_u16_le(block, toc + 4);
      value_size = read_u16_le(block, toc + 6);
    }
    if (value_offset > value_end_) return EntryFault::Value;
    if (key + key_size > block.size() || value_size > value_offset) return EntryFault::Slice;
    found = {block.subspan(key, key_size), block.subspan(value_end_ - value_offset, value_size)};
    return EntryFault::None;
  }

  explicit BTreeNode(Bytes block);

  [[gnu::cold]] Failure<ApfsError> entry_error(EntryFault fault, uint32_t index) const;

  size_t toc_entry_size() const { return has_fixed_sizes_ ? 4 : 8; }

  Bytes block_;
  std::optional<BtreeInfo> info_;
  uint32_t key_count_;
  uint16_t level_;
  size_t toc_start_;
  size_t key_start_;
  size_t value_end_;
  bool is_leaf_;
  bool has_fixed_sizes_;
};

using SharedNode = std::shared_ptr<const BTreeNode>;

}  // namespace brackwen
