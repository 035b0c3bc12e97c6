/*
 * Compares B-tree keys and reports disorder as a structure error, for record trees and for object
 * maps. One shared loop walks a node and hands each neighbouring pair of keys to the rule for its
 * kind of tree. Another shared routine compares only a child's first and last keys with its place
 * in the parent, so its answer covers the keys between them only if the child's own order has been
 * checked as well.
 */
#include "brackwen-core/btree/key_order.h"

#include "brackwen-core/btree/collect.h"
#include "brackwen-core/records.h"

namespace brackwen {
namespace {

constexpr size_t kHeaderSize = sizeof(uint64_t);
constexpr size_t kExtentKeySize = 16;
constexpr size_t kHashedNameOffset = 12;
constexpr uint32_t kHashedLengthMask = 0x3FF;
constexpr unsigned kHashShift = 10;
constexpr size_t kObjectMapKeySize = 16;
constexpr BtreeInfo kObjectMapInfo{.key_size = kObjectMapKeySize, .value_size = kObjectMapKeySize};

// A key under 8 bytes gives zeros instead of a read past its end; the node check refuses such a
// key by its size before comparing it.
std::pair<uint64_t, uint64_t> object_and_type(ByteView key) {
  if (key.size() < kHeaderSize) return {0, 0};
  const uint64_t header = read_u64_le(key, 0);
  return {header & kObjectIdMask, header >> kRecordTypeShift};
}

// Gives a hash only if the length in the low 10 bits accounts for the whole key. From 0xC05 come
// length 5 and hash 3, so the key must be 12 + 5 = 17 bytes long.
std::optional<uint32_t> name_hash(ByteView key) {
  if (key.size() < kHashedNameOffset) return std::nullopt;
  const uint32_t length_and_hash = read_u32_le(key, kHeaderSize);
  if (key.size() != kHashedNameOffset + (length_and_hash & kHashedLengthMask)) return std::nullopt;
  return length_and_hash >> kHashShift;
}

/// Its object id and transaction; zeros for a key too short to hold them, which the key-order check refuses.
std::pair<uint64_t, uint64_t> object_map_key(ByteView key) {
  if (key.size() < kObjectMapKeySize) return {0, 0};
  return {read_u64_le(key, 0), read_u64_le(key, 8)};
}

}  // namespace

// Equivalent does not mean identical: names that share a hash compare so, and so do keys of one
// object and type for which no finer rule applies.
std::weak_ordering order_record_keys(ByteView a, ByteView b) {
  const auto header_a = object_and_type(a);
  const auto header_b = object_and_type(b);
  if (header_a != header_b) return header_a <=> header_b;

  const auto type = static_cast<RecordType>(header_a.second);
  if (type == RecordType::FileExtent && a.size() >= kExtentKeySize && b.size() >= kExtentKeySize) {
    return read_u64_le(a, kHeaderSize) <=> read_u64_le(b, kHeaderSize);
  }
  if (type == RecordType::DirRecord) {
    const auto hash_a = name_hash(a);
    const auto hash_b = name_hash(b);
    if (hash_a && hash_b) return *hash_a <=> *hash_b;
  }
  return std::weak_ordering::equivalent;
}

namespace {

// Equivalent neighbours may pass, since different names can share a hash. An extent key under 16
// bytes is equivalent to any other extent key of its object, so it is refused beside one.
bool record_key_may_follow(ByteView previous, ByteView key) {
  const std::weak_ordering order = order_record_keys(previous, key);
  // Two extents of one stream never begin at the same offset.
  if (std::is_eq(order) && object_and_type(key).second == static_cast<uint64_t>(RecordType::FileExtent)) return false;
  return std::is_lteq(order);
}

template <class MayFollow>
Result<void> check_keys(const BTreeNode& node, const BtreeInfo& info, uint64_t address, size_t min_key_size,
                        MayFollow may_follow) {
  ByteView previous;
  for (uint32_t i = 0; i < node.key_count(); ++i) {
    BTreeEntry entry;
    // The declared count can exceed the node's room; the first entry that does not fit ends the
    // loop with an error.
    if (!node.try_entry(i, info, entry))
      return invalid_structure("B-tree node {}: entry {} does not decode", address, i);
    // Tested before the order, so that `may_follow` can rely on both keys having this size.
    if (entry.key.size() < min_key_size) return invalid_structure("B-tree node {}: key {} too short", address, i);
    if (i != 0 && !may_follow(previous, entry.key)) {
      return invalid_structure("B-tree node {}: key {} is out of order", address, i);
    }
    previous = entry.key;
  }
  return {};
}

enum class RangeFault : uint8_t { None, BeginsBefore, EndsAfter };

template <class FindFault>
Result<void> check_child_range(const BTreeNode& child, uint16_t parent_level, const BtreeInfo& info, uint64_t address,
                               FindFault find_fault) {
  // The sum is an int, so a child at level 65535 gives 65536 and cannot wrap round to match a
  // parent at level 0.
  if (child.level() + 1 != parent_level) {
    return invalid_structure("B-tree node {} lies at level {}, not one below its parent at level {}", address,
                             child.level(), parent_level);
  }
  // Without keys nothing can stray, and `key_count() - 1` below would wrap.
  if (child.key_count() == 0) return {};
  const auto first = child.entry(0, info);
  const auto last = child.entry(child.key_count() - 1, info);
  if (!first || !last) return invalid_structure("B-tree node {}: an entry does not decode", address);
  switch (find_fault(first->key, last->key)) {
    case RangeFault::None: return {};
    case RangeFault::BeginsBefore:
      return invalid_structure("B-tree node {} begins before its place in its parent", address);
    case RangeFault::EndsAfter: break;
  }
  return invalid_structure("B-tree node {} ends after its place in its parent", address);
}

}  // namespace

// A node flagged as having fixed sizes takes a key size of 0 from the empty info, so its first key
// is refused as too short.
Result<void> check_record_key_order(const BTreeNode& node, uint64_t address) {
  // The entries of these trees have sizes of their own, which the root's figures do not change.
  return check_keys(node, BtreeInfo{}, address, kHeaderSize, record_key_may_follow);
}

Result<void> check_object_map_key_order(const BTreeNode& node, uint64_t address) {
  // Both keys are whole by then: each key's size is checked first.
  return check_keys(node, kObjectMapInfo, address, kObjectMapKeySize, [](ByteView previous, ByteView key) {
    return std::pair(read_u64_le(previous, 0), read_u64_le(previous, 8)) <
           std::pair(read_u64_le(key, 0), read_u64_le(key, 8));
  });
}

Result<void> check_record_child_range(const BTreeNode& child, uint16_t parent_level, ByteView low,
                                      std::optional<ByteView> high, uint64_t address) {
  // The entries of these trees have sizes of their own, which the root's figures do not change.
  return check_child_range(child, parent_level, BtreeInfo{}, address, [&](ByteView first, ByteView last) {
    if (std::is_gt(order_record_keys(low, first))) return RangeFault::BeginsBefore;
    // Equality passes, because names with the same hash can run on from one child into the next: a
    // last key with hash 7 may meet a `high` with hash 7.
    if (high && std::is_gt(order_record_keys(last, *high))) return RangeFault::EndsAfter;
    return RangeFault::None;
  });
}

Result<void> check_object_map_child_range(const BTreeNode& child, uint16_t parent_level, ByteView low,
                                          std::optional<ByteView> high, uint64_t address) {
  return check_child_range(child, parent_level, kObjectMapInfo, address, [&](ByteView first, ByteView last) {
    if (object_map_key(low) > object_map_key(first)) return RangeFault::BeginsBefore;
    // Equality is a fault here, as a pair never repeats in order: below a `high` of (5, 9), a last
    // key of (5, 8) passes and (5, 9) does not.
    if (high && object_map_key(last) >= object_map_key(*high)) return RangeFault::EndsAfter;
    return RangeFault::None;
  });
}

}  // namespace brackwen
