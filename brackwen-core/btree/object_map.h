#pragma once

#include <memory>

#include "brackwen-core/btree/node_cache.h"

namespace brackwen {

/// Where an object-map entry says that a version of a virtual object lies.
struct MappedObject {
  uint64_t oid = 0;
  uint64_t address = 0;
  uint64_t xid = 0;  ///< The version's transaction, which its header must repeat.

  ExpectedObject expected(ObjectType type) const { return ExpectedObject::virtual_object(type, oid, xid); }
};

/// Translates virtual object ids into block addresses. Safe to use from several threads.
class ObjectMap {
 public:
  /// `address` is that of the omap_phys_t; none of the map's own blocks may be newer than `newest_xid`, the
  /// checkpoint's transaction.
  static Result<std::shared_ptr<const ObjectMap>> load(BlockDevice device, uint64_t address, uint64_t newest_xid);

  /// The newest version of the object that is not newer than `xid`. Meeting a version of it that is newer than the
  /// checkpoint is damage, which fails the lookup.
  Result<MappedObject> lookup(uint64_t oid, uint64_t xid) const;

  /// The address of the mapping tree's root.
  uint64_t tree_oid() const { return tree_oid_; }

  /// The transaction of the checkpoint that the map belongs to: no entry may be later.
  uint64_t newest_xid() const { return newest_xid_; }

  /// Reads and verifies a node of the mapping tree, its key order included, whether or not it has been read before.
  Result<BTreeNode> read_node(uint64_t address) const;

 private:
  ObjectMap(BlockDevice device, uint64_t tree_oid, uint64_t newest_xid)
      : device_(std::move(device)), tree_oid_(tree_oid), newest_xid_(newest_xid) {}

  Result<SharedNode> cached_node(uint64_t address) const;
  /// Fails when a version of `oid` from after the checkpoint lies at `first` or after it, in `leaf` or past it.
  Result<void> refuse_later_versions(const BTreeNode& leaf, const BtreeInfo& info, uint32_t first,
                                     std::optional<ByteView> high, uint64_t oid) const;

  BlockDevice device_;
  uint64_t tree_oid_;
  uint64_t newest_xid_;
  mutable NodeCache nodes_;
};

using SharedObjectMap = std::shared_ptr<const ObjectMap>;

}  // namespace brackwen
