#include "brackwen-core/btree/object_map.h"

#include "brackwen-core/btree/key_order.h"

namespace brackwen {
namespace {

constexpr size_t kOmapHeaderSize = 88;
constexpr size_t kOmapTreeOidOffset = 48;
constexpr size_t kKeySize = 16;
constexpr size_t kValueSize = 16;
constexpr size_t kValueAddressOffset = 8;

std::pair<uint64_t, uint64_t> oid_and_xid(ByteView key) { return {read_u64_le(key, 0), read_u64_le(key, 8)}; }

}  // namespace

Result<SharedObjectMap> ObjectMap::load(BlockDevice device, uint64_t address) {
  const Bytes block = TRY(device.read_verified(address));
  if (block.size() < kOmapHeaderSize) return invalid_structure("omap_phys_t too small");

  const uint64_t tree_oid = read_u64_le(block, kOmapTreeOidOffset);
  if (tree_oid == 0) return invalid_structure("OMAP has null tree_oid");
  return SharedObjectMap(new ObjectMap(std::move(device), tree_oid));
}

Result<uint64_t> ObjectMap::lookup(uint64_t oid, uint64_t xid) const {
  SharedNode node = TRY(cached_node(tree_oid_));
  const std::optional<BtreeInfo> info = node->info();
  if (!info) return invalid_structure("OMAP root missing btree_info_t");

  const auto is_not_greater = [&](ByteView key) {
    return key.size() < kKeySize || oid_and_xid(key) <= std::pair(oid, xid);
  };
  for (size_t searched = 0; searched < kMaxTreeDepth; ++searched) {
    const uint32_t candidates = TRY(node->partition_point(*info, is_not_greater));
    if (candidates == 0) return fail(ApfsError::object_not_found(oid, xid));
    const auto [key, value] = TRY(node->entry(candidates - 1, *info));

    if (node->is_leaf()) {
      if (key.size() < kKeySize || value.size() < kValueSize) return invalid_structure("Truncated OMAP leaf entry");
      if (oid_and_xid(key).first != oid) return fail(ApfsError::object_not_found(oid, xid));
      return read_u64_le(value, kValueAddressOffset);
    }
    if (value.size() < sizeof(uint64_t)) return invalid_structure("Truncated OMAP index pointer");
    node = TRY(cached_node(read_u64_le(value, 0)));
  }
  return invalid_structure("OMAP B-tree depth exceeded");
}

Result<BTreeNode> ObjectMap::read_node(uint64_t address) const {
  BTreeNode node = TRY(BTreeNode::parse(TRY(device_.read(address)), address, /*verify=*/true));
  TRY(check_object_map_key_order(node, address));
  return node;
}

Result<SharedNode> ObjectMap::cached_node(uint64_t address) const {
  return nodes_.get(address, [&] { return read_node(address); });
}

}  // namespace brackwen
