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

std::pair<uint64_t, uint64_t> object_and_type(ByteView key) {
  const uint64_t header = read_u64_le(key, 0);
  return {header & kObjectIdMask, header >> kRecordTypeShift};
}

std::optional<uint32_t> name_hash(ByteView key) {
  if (key.size() < kHashedNameOffset) return std::nullopt;
  const uint32_t length_and_hash = read_u32_le(key, kHeaderSize);
  if (key.size() != kHashedNameOffset + (length_and_hash & kHashedLengthMask)) return std::nullopt;
  return length_and_hash >> kHashShift;
}

// Only what the lookups rely on is compared: the object and type, an extent's offset and a name's hash.
bool record_key_may_follow(ByteView previous, ByteView key) {
  const auto previous_header = object_and_type(previous);
  const auto header = object_and_type(key);
  if (previous_header != header) return previous_header < header;

  const auto type = static_cast<RecordType>(header.second);
  if (type == RecordType::FileExtent && previous.size() >= kExtentKeySize && key.size() >= kExtentKeySize) {
    return read_u64_le(previous, kHeaderSize) < read_u64_le(key, kHeaderSize);
  }
  if (type == RecordType::DirRecord) {
    const auto previous_hash = name_hash(previous);
    const auto hash = name_hash(key);
    if (previous_hash && hash) return *previous_hash <= *hash;
  }
  return true;
}

template <class MayFollow>
Result<void> check_keys(const BTreeNode& node, const BtreeInfo& info, uint64_t address, size_t min_key_size,
                        MayFollow may_follow) {
  ByteView previous;
  for (uint32_t i = 0; i < node.key_count(); ++i) {
    const auto entry = node.entry(i, info);
    if (!entry) return invalid_structure("B-tree node {}: entry {} does not decode", address, i);
    if (entry->key.size() < min_key_size) return invalid_structure("B-tree node {}: key {} too short", address, i);
    if (i != 0 && !may_follow(previous, entry->key)) {
      return invalid_structure("B-tree node {}: key {} is out of order", address, i);
    }
    previous = entry->key;
  }
  return {};
}

}  // namespace

Result<void> check_record_key_order(const BTreeNode& node, uint64_t address) {
  // The entries of these trees have sizes of their own, which the root's figures do not change.
  return check_keys(node, BtreeInfo{}, address, kHeaderSize, record_key_may_follow);
}

Result<void> check_object_map_key_order(const BTreeNode& node, uint64_t address) {
  const BtreeInfo info{.key_size = kObjectMapKeySize, .value_size = kObjectMapKeySize};
  return check_keys(node, info, address, kObjectMapKeySize, [](ByteView previous, ByteView key) {
    return std::pair(read_u64_le(previous, 0), read_u64_le(previous, 8)) <
           std::pair(read_u64_le(key, 0), read_u64_le(key, 8));
  });
}

}  // namespace brackwen
