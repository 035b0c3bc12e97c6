/*
 * Turns a sorted stream of records into B-tree nodes, leaves first. Records gather in one open
 * node, which is written when the next record doesn't fit, and each node below the root leaves a
 * pointer record for the level above. Finishing sends those pointers through the same path, level
 * by level, until one node holds them all and becomes the root. Finishing moves the layout out, so
 * it comes once, after the last record.
 */
#include "support/image_builder/btree_writer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace brackwen::test::disk {
namespace {

constexpr size_t kNodeHeaderSize = 56;
constexpr size_t kTreeInfoSize = 40;
constexpr size_t kFixedFieldSize = 16;
constexpr uint16_t kNoFreeList = 0xFFFF;

constexpr uint32_t kNodeIsRoot = 1;
constexpr uint32_t kNodeIsLeaf = 2;
constexpr uint32_t kNodeHasFixedRecords = 4;

constexpr uint32_t kTreeSequentialInsert = 0x02;
constexpr uint32_t kTreePhysical = 0x10;
constexpr uint32_t kTreeUnaligned = 0x40;

}  // namespace

BTreeWriter::BTreeWriter(BlockStore& store, const TreeSettings& settings)
    : store_(store), settings_(settings), last_oid_(settings.root_oid) {
  // With one record per node, each level would need as many nodes as the one below and the tree
  // would never narrow. Zero sets no cap.
  if (settings.records_per_node == 1) throw std::invalid_argument("a tree needs two records per node to end in a root");
  layout_.levels.emplace_back();
}

void BTreeWriter::add(Record record) {
  ++record_count_;
  longest_key_ = std::max(longest_key_, record.key.size());
  longest_value_ = std::max(longest_value_, record.value.size());
  append(std::move(record));
}

TreeLayout BTreeWriter::finish() {
  // A level with no node written yet still fits in the open node, which becomes the root. With a
  // cap of 2, five records give 3 leaves, then 2 index nodes, then the root. No records give an
  // empty root leaf.
  while (!layout_.levels.back().empty()) {
    write_node(false);
    layout_.levels.emplace_back();
    for (Record& pointer : std::exchange(level_above_, {})) append(std::move(pointer));
  }
  write_node(true);
  return std::move(layout_);
}

// The table of contents grows eight entries at a time, so it usually has unused slots.
size_t BTreeWriter::table_size(size_t record_count) const {
  // Nine records need 16 slots: 64 bytes with fixed records, 128 without. Even an empty node gets
  // eight slots.
  return std::max<uint64_t>(units_to_hold(record_count, 8), 1) * 8 * (has_fixed_records() ? 4 : 8);
}

void BTreeWriter::append(Record record) {
  // Every node leaves room for the tree's info, because any of them may turn out to be the root.
  const size_t room = store_.block_size() - kNodeHeaderSize - kTreeInfoSize;
  const size_t size = record.key.size() + record.value.size();
  if (table_size(1) + size > room) throw std::length_error("record larger than a node");

  const bool capped = settings_.records_per_node != 0 && open_node_.size() == settings_.records_per_node;
  // An empty open node never gets here with a true condition, as the check above proved that a
  // single record fits.
  if (capped || table_size(open_node_.size() + 1) + open_node_bytes_ + size > room) write_node(false);
  open_node_bytes_ += size;
  open_node_.push_back(std::move(record));
}

void BTreeWriter::write_node(bool is_root) {
  const size_t level = layout_.levels.size() - 1;
  const bool encrypted = !settings_.key.empty();
  const uint64_t block = store_.allocate();
  uint64_t oid = block;
  uint32_t storage = kPhysical;
  if (settings_.object_map != nullptr) {
    // The root keeps the id it was promised in the settings; other nodes count up from it, and the
    // object map ties each id to its block. A physical node's id is its block number.
    oid = is_root ? settings_.root_oid : ++last_oid_;
    storage = encrypted ? kEncrypted : 0;
    settings_.object_map->add(oid, settings_.xid, block, encrypted);
  }
  // Recorded before packing, so the root is already in the layout when pack_tree_info() asks for
  // the node count.
  layout_.levels.back().push_back({block, oid});

  Packer node = object_header(oid, settings_.xid, (is_root ? kTreeRoot : kTreeNode) | storage, settings_.subtype);
  node.u16((is_root ? kNodeIsRoot : 0) | (level == 0 ? kNodeIsLeaf : 0) |
           (has_fixed_records() ? kNodeHasFixedRecords : 0));
  node.u16(level).u32(open_node_.size());
  pack_records(node, store_.block_size() - (is_root ? kTreeInfoSize : 0));
  if (is_root) {
    pack_tree_info(node);
  } else {
    // Moves the first key out of the node, so it must come after pack_records().
    level_above_.push_back({std::move(open_node_.front().key), Packer().u64(oid).take()});
  }
  store_.write_object(block, node, settings_.key);
  open_node_.clear();
  open_node_bytes_ = 0;
}

// Keys run forward from the end of the table, values backward from `values_end`.
void BTreeWriter::pack_records(Packer& node, size_t values_end) const {
  Packer table;
  Packer keys;
  size_t values_size = 0;
  for (const auto& [key, value] : open_node_) {
    // A value's offset counts back from `values_end` to its start, so its size is added first,
    // while a key's offset is taken before the key is appended. Two records with 8-byte keys and
    // values get key offsets 0 and 8, value offsets 8 and 16.
    values_size += value.size();
    if (has_fixed_records()) {
      table.u16(keys.size()).u16(values_size);
    } else {
      table.u16(keys.size()).u16(key.size()).u16(values_size).u16(value.size());
    }
    keys.raw(key);
  }
  table.at(table_size(open_node_.size()));

  node.u16(0).u16(table.size());
  node.u16(keys.size()).u16(values_end - kNodeHeaderSize - table.size() - open_node_bytes_);
  node.u16(kNoFreeList).u16(0).u16(kNoFreeList).u16(0);
  node.raw(table.take()).raw(keys.take()).at(values_end - values_size);
  // Writing in reverse puts the first record's value last, right before `values_end`, as the
  // offsets say.
  for (auto record = open_node_.rbegin(); record != open_node_.rend(); ++record) node.raw(record->value);
}

void BTreeWriter::pack_tree_info(Packer& root) const {
  const size_t fixed_size = has_fixed_records() ? kFixedFieldSize : 0;
  root.u32(kTreeSequentialInsert | (settings_.object_map == nullptr ? kTreePhysical : 0) |
           (has_fixed_records() ? 0 : kTreeUnaligned));
  root.u32(store_.block_size()).u32(fixed_size).u32(fixed_size).u32(longest_key_).u32(longest_value_);
  root.u64(record_count_).u64(layout_.node_count());
}

void overwrite_child_pointers(std::span<uint8_t> node, uint64_t oid) {
  const uint64_t type = peek(node, 24, 2);
  const uint64_t flags = peek(node, 32, 2);
  if ((type != kTreeRoot && type != kTreeNode) || (flags & kNodeIsLeaf) != 0) {
    throw std::invalid_argument("not a readable index node");
  }
  const size_t values_end = node.size() - ((flags & kNodeIsRoot) != 0 ? kTreeInfoSize : 0);
  // Index values are 8 bytes each, packed back from the end. In a 4096-byte root they end at 4056,
  // so the first child's pointer is at 4048.
  for (uint64_t child = 1; child <= peek(node, 36, 4); ++child) poke(node, values_end - 8 * child, 8, oid);
}

}  // namespace brackwen::test::disk
