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

Result<SharedObjectMap> ObjectMap::load(BlockDevice device, uint64_t address, uint64_t newest_xid) {
  const Bytes block =
      TRY(device.read_object(address, ExpectedObject::physical(ObjectType::ObjectMap, address, newest_xid)));
  if (block.size() < kOmapHeaderSize) return invalid_structure("omap_phys_t too small");

  const uint64_t tree_oid = read_u64_le(block, kOmapTreeOidOffset);
  if (tree_oid == 0) return invalid_structure("OMAP has null tree_oid");
  return SharedObjectMap(new ObjectMap(std::move(device), tree_oid, newest_xid));
}

Result<MappedObject> ObjectMap::lookup(uint64_t oid, uint64_t xid) const {
  SharedNode node = TRY(cached_node(tree_oid_));
  std::optional<ByteView> high;  // Where the node's place in its parent ends.
  SharedNode holds_high;         // The node that `high` points into.
  const std::optional<BtreeInfo> info = node->info();
  if (!info) return invalid_structure("OMAP root missing btree_info_t");

  const auto is_not_greater = [&](ByteView key) {
    return key.size() < kKeySize || oid_and_xid(key) <= std::pair(oid, xid);
  };
  for (size_t searched = 0; searched < kMaxTreeDepth; ++searched) {
    const uint32_t candidates = TRY(node->partition_point(*info, is_not_greater));
    if (node->is_leaf()) TRY(refuse_later_versions(*node, *info, candidates, high, oid));
    if (candidates == 0) return fail(ApfsError::object_not_found(oid, xid));
    const auto [key, value] = TRY(node->entry(candidates - 1, *info));

    if (node->is_leaf()) {
      if (key.size() < kKeySize || value.size() < kValueSize) return invalid_structure("Truncated OMAP leaf entry");
      const auto [found_oid, found_xid] = oid_and_xid(key);
      if (found_oid != oid) return fail(ApfsError::object_not_found(oid, xid));
      return MappedObject{oid, read_u64_le(value, kValueAddressOffset), found_xid};
    }
    if (value.size() < sizeof(uint64_t)) return invalid_structure("Truncated OMAP index pointer");
    const uint64_t child = read_u64_le(value, 0);
    SharedNode child_node = TRY(cached_node(child));
    if (candidates < node->key_count()) {
      high = TRY(node->entry(candidates, *info)).key;
      holds_high = node;
    }
    // A child that strays from its place would answer for objects that another child holds.
    TRY(check_object_map_child_range(*child_node, node->level(), key, high, child));
    node = std::move(child_node);
  }
  return invalid_structure("OMAP B-tree depth exceeded");
}

// A version from a later transaction than the checkpoint's was never written by it: the key is damaged, and passing it
// by would answer with an older version, whose folders lack what was added since.
Result<void> ObjectMap::refuse_later_versions(const BTreeNode& leaf, const BtreeInfo& info, uint32_t first,
                                              std::optional<ByteView> high, uint64_t oid) const {
  const auto refuse = [&](uint64_t found_xid) {
    return invalid_structure(
        "The object map holds a version of object {} from transaction {}, later than the checkpoint in use ({})", oid,
        found_xid, newest_xid_);
  };
  // The keys are in order, so the versions of the object that follow the one taken are together.
  for (uint32_t i = first; i < leaf.key_count(); ++i) {
    const ByteView key = TRY(leaf.entry(i, info)).key;
    if (key.size() < kKeySize) return {};
    const auto [found_oid, found_xid] = oid_and_xid(key);
    if (found_oid != oid) return {};
    if (found_xid > newest_xid_) return refuse(found_xid);
  }
  // Where the leaf ends among them, its parent's next key is the next version's.
  if (high && high->size() >= kKeySize) {
    const auto [found_oid, found_xid] = oid_and_xid(*high);
    if (found_oid == oid && found_xid > newest_xid_) return refuse(found_xid);
  }
  return {};
}

Result<BTreeNode> ObjectMap::read_node(uint64_t address) const {
  const ExpectedObject expected = ExpectedObject::physical(ObjectType::TreeNode, address, newest_xid_)
                                      .in_tree(ObjectType::ObjectMap, address == tree_oid_);
  BTreeNode node = TRY(BTreeNode::read(TRY(device_.read(address)), address, expected, /*verify_checksum=*/true));
  TRY(check_object_map_key_order(node, address));
  return node;
}

Result<SharedNode> ObjectMap::cached_node(uint64_t address) const {
  return nodes_.get(address, [&] { return read_node(address); });
}

}  // namespace brackwen
