#pragma once

#include <map>
#include <utility>

#include "support/image_builder/block_store.h"
#include "support/image_builder/layout.h"

namespace brackwen::test::disk {

/// Gathers where the versions of virtual objects lie, and writes the map that says so.
class ObjectMapWriter {
 public:
  void add(uint64_t oid, uint64_t xid, uint64_t block, bool encrypted = false);

  /// `records_per_node` of zero fills the nodes.
  ObjectMapLayout write(BlockStore& store, uint64_t xid, size_t records_per_node,
                        std::span<const SnapshotLayout> snapshots = {}) const;

 private:
  struct Mapping {
    uint64_t block;
    bool encrypted;
  };
  std::map<std::pair<uint64_t, uint64_t>, Mapping> mappings_;
};

}  // namespace brackwen::test::disk
