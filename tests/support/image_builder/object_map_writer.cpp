/*
 * Collects mappings from object id and transaction to block, then writes them as a B-tree followed
 * by the object that points to its root. A mapping must be added before write is called to appear
 * in it; adding the same pair again replaces the earlier one.
 */
#include "support/image_builder/object_map_writer.h"

#include "support/image_builder/btree_writer.h"

namespace brackwen::test::disk {
namespace {

constexpr uint32_t kMappingEncrypted = 4;

}  // namespace

void ObjectMapWriter::add(uint64_t oid, uint64_t xid, uint64_t block, bool encrypted) {
  mappings_[{oid, xid}] = {block, encrypted};
}

ObjectMapLayout ObjectMapWriter::write(BlockStore& store, uint64_t xid, size_t records_per_node,
                                       std::span<const SnapshotLayout> snapshots) const {
  BTreeWriter tree(store, {.subtype = kObjectMap, .xid = xid, .records_per_node = records_per_node});
  // The map iterates by oid, then xid, so the records reach the tree in key order.
  for (const auto& [version, mapping] : mappings_) {
    tree.add(
        {Packer().u64(version.first).u64(version.second).take(),
         Packer().u32(mapping.encrypted ? kMappingEncrypted : 0).u32(store.block_size()).u64(mapping.block).take()});
  }
  ObjectMapLayout layout;
  layout.tree = tree.finish();
  layout.block = store.allocate();

  Packer map = object_header(layout.block, xid, kObjectMap | kPhysical);
  map.at(36).u32(snapshots.size()).u32(kTreeRoot | kPhysical).u32(kTreeRoot | kPhysical).u64(layout.tree.root().block);
  // Takes the last snapshot for the newest, so they must come oldest first.
  map.at(64).u64(snapshots.empty() ? 0 : snapshots.back().xid);
  store.write_object(layout.block, map);
  return layout;
}

}  // namespace brackwen::test::disk
