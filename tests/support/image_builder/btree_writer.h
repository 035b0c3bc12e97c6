#pragma once

#include "support/image_builder/block_store.h"
#include "support/image_builder/layout.h"
#include "support/image_builder/object_map_writer.h"

namespace brackwen::test::disk {

struct Record {
  Bytes key;
  Bytes value;
};

struct TreeSettings {
  uint32_t subtype = 0;
  uint64_t xid = 0;
  size_t records_per_node = 0;  ///< Zero fills the nodes.

  // For a virtual tree only.
  ObjectMapWriter* object_map = nullptr;
  uint64_t root_oid = 0;              ///< The other nodes take the ids that follow.
  std::span<const uint8_t> key = {};  ///< Encrypts the nodes, unless empty.
};

/// Writes a B-tree from its leaves up, holding one leaf at a time.
class BTreeWriter {
 public:
  BTreeWriter(BlockStore& store, const TreeSettings& settings);

  /// Records must come in key order.
  void add(Record record);
  TreeLayout finish();

 private:
  bool has_fixed_records() const { return settings_.subtype == kObjectMap; }
  size_t table_size(size_t record_count) const;
  void append(Record record);
  void write_node(bool is_root);
  void pack_records(Packer& node, size_t values_end) const;
  void pack_tree_info(Packer& root) const;

  BlockStore& store_;
  TreeSettings settings_;
  TreeLayout layout_;
  uint64_t last_oid_;
  std::vector<Record> open_node_;
  size_t open_node_bytes_ = 0;
  std::vector<Record> level_above_;
  uint64_t record_count_ = 0;
  size_t longest_key_ = 0;
  size_t longest_value_ = 0;
};

/// Throws unless `node` is a readable index node.
void overwrite_child_pointers(std::span<uint8_t> node, uint64_t oid);

}  // namespace brackwen::test::disk
