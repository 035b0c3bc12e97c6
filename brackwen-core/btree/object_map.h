#pragma once

#include <memory>

#include "brackwen-core/btree/node_cache.h"

namespace brackwen {

/// Translates virtual object ids into block addresses. Safe to use from several threads.
class ObjectMap {
 public:
  /// `address` is that of the omap_phys_t.
  static Result<std::shared_ptr<const ObjectMap>> load(BlockDevice device, uint64_t address);

  /// The address of the newest version of the object that is not newer than `xid`.
  Result<uint64_t> lookup(uint64_t oid, uint64_t xid) const;

  /// The address of the mapping tree's root.
  uint64_t tree_oid() const { return tree_oid_; }

  /// Reads and verifies a node of the mapping tree, its key order included, whether or not it has been read before.
  Result<BTreeNode> read_node(uint64_t address) const;

 private:
  ObjectMap(BlockDevice device, uint64_t tree_oid) : device_(std::move(device)), tree_oid_(tree_oid) {}

  Result<SharedNode> cached_node(uint64_t address) const;

  BlockDevice device_;
  uint64_t tree_oid_;
  mutable NodeCache nodes_;
};

using SharedObjectMap = std::shared_ptr<const ObjectMap>;

}  // namespace brackwen
