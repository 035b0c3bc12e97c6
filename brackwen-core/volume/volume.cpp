/*
 * Opens a view of a volume and turns object ids into verified B-tree nodes. A node is first
 * located, through the object map at the view's transaction or directly by address, then read,
 * deciphered when needed and checked in read_node_at. Record collection drives such reads through
 * fs_tree_.
 */
#include "brackwen-core/volume/volume.h"

#include "brackwen-core/btree/key_order.h"

namespace brackwen {

Result<Volume> Volume::create(BlockDevice device, SharedObjectMap container_omap, uint64_t xid,
                              VolumeSuperblock superblock, std::optional<VolumeCryptoKey> key) {
  SharedObjectMap omap = TRY(ObjectMap::load(device, superblock.omap_oid, xid));
  return Volume(std::move(device), std::move(container_omap), std::move(omap), xid, std::move(superblock),
                std::move(key));
}

// The class declares superblock_ before fs_tree_, so the tree takes its root id from the member
// already filled, not from the moved-from parameter.
Volume::Volume(BlockDevice device, SharedObjectMap container_omap, SharedObjectMap omap, uint64_t xid,
               VolumeSuperblock superblock, std::optional<VolumeCryptoKey> key)
    : device_(std::move(device)),
      container_omap_(std::move(container_omap)),
      omap_(std::move(omap)),
      xid_(xid),
      superblock_(std::move(superblock)),
      key_(std::move(key)),
      fs_tree_(superblock_.root_tree_oid) {}

Result<BTreeNode> Volume::read_fs_node(uint64_t oid) const {
  const MappedObject mapped = TRY(map_fs_node(oid));
  return read_node_at(
      mapped.address,
      mapped.expected(ObjectType::TreeNode).in_tree(ObjectType::FileSystemTree, oid == superblock_.root_tree_oid));
}

Result<BTreeNode> Volume::read_snapshot_node(uint64_t oid) const {
  const bool is_root = oid == superblock_.snap_meta_tree_oid;
  if (superblock_.has_physical_snapshot_tree()) {
    // The id is itself the block address here, so no lookup is made.
    return read_node_at(
        oid, ExpectedObject::physical(ObjectType::TreeNode, oid, xid_).in_tree(ObjectType::SnapshotTree, is_root));
  }
  const MappedObject mapped = TRY(omap_->lookup(oid, xid_));
  return read_node_at(mapped.address, mapped.expected(ObjectType::TreeNode).in_tree(ObjectType::SnapshotTree, is_root));
}

// An encrypted volume stores some of its nodes in the clear, and only the checksum tells which.
Result<BTreeNode> Volume::read_node_at(uint64_t address, const ExpectedObject& expected) const {
  Bytes block = TRY(walking_ ? device_.read_passing(address) : device_.read(address));
  // The block's first eight bytes hold its checksum. A match means readable content, so decryption
  // and a second checksum are skipped; otherwise BTreeNode::read verifies what decryption, if
  // there is a key, produced.
  const bool is_intact = fletcher64(block) == read_u64_le(block, 0);
  if (!is_intact && is_locked()) return fail(ApfsError::volume_locked());
  if (!is_intact && key_) key_->decrypt(first_unit_of_block(address, device_.block_size), block);
  BTreeNode node = TRY(BTreeNode::read(std::move(block), address, expected, /*verify_checksum=*/!is_intact));
  TRY(check_record_key_order(node, address));
  return node;
}

Result<void> Volume::collect_records(const RecordQuery& query, const RecordVisitor& visit) const {
  // A collection that reads many nodes is a large folder's, read through once; kept in the source's cache, its nodes
  // would only push out those that other requests read again.
  constexpr size_t kCachedNodeReads = 64;
  size_t reads = 0;
  std::optional<WalkScope> walking;
  return fs_tree_.collect_records(
      query,
      [&](uint64_t oid) {
        // Reads 1 to 63 use device_.read; the 64th already uses read_passing, as the scope starts
        // before it. Returning restores the earlier walking_, so an enclosing walk stays one.
        if (++reads == kCachedNodeReads) walking.emplace(*this);
        return read_fs_node(oid);
      },
      visit);
}

std::optional<VolumeCryptoKey> Volume::clone_key() const {
  if (!key_) return std::nullopt;
  return key_->clone();
}

}  // namespace brackwen
