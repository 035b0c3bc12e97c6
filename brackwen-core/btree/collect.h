#pragma once

#include <functional>
#include <optional>
#include <span>

#include "brackwen-core/btree/node_cache.h"

namespace brackwen {

enum class RecordType : uint8_t {
  SnapshotMetadata = 1,
  Inode = 3,
  Xattr = 4,
  SiblingLink = 5,
  FileExtent = 8,
  DirRecord = 9
};

/// The records of one type that belong to one object, or to any object.
struct RecordQuery {
  std::optional<uint64_t> object_id;
  RecordType type;
  /// Of one object's directory records, only those whose hashed key holds a name hash in this range (inclusive).
  std::optional<std::pair<uint32_t, uint32_t>> name_hashes;
};

/// Is shown each matching record in place, in key order, and answers whether it wants more. It must not use the tree.
using RecordVisitor = std::function<bool(ByteView key, ByteView value)>;

using NodeReader = std::function<Result<BTreeNode>(uint64_t oid)>;

/// Is shown the value of an inode record and the place of its object id in the list that was asked for.
using InodeVisitor = std::function<void(size_t index, ByteView value)>;

/// A volume's file-system or snapshot tree. It remembers nodes and its last position, so it belongs to one thread at a
/// time. However damaged the tree, one collection visits no node twice.
class RecordTree {
 public:
  explicit RecordTree(uint64_t root_oid, size_t remembered_nodes = NodeCache::kDefaultNodes)
      : root_oid_(root_oid), nodes_(std::make_unique<NodeCache>(remembered_nodes)) {}

  /// `read_node` must give the same node for the same oid in every call. After a failure, what the visitor has seen is
  /// incomplete.
  Result<void> collect_records(const RecordQuery& query, const NodeReader& read_node, const RecordVisitor& visit);

  /// Shows `visit` the inode record of each of `object_ids`, which are sorted (an id may come more than once), in one
  /// pass through the leaves that hold them: a folder's inodes mostly lie side by side, and a lookup of each would
  /// descend and search its leaf again. An id without an inode, or whose place lies in a node that cannot be read,
  /// is passed by, as its own lookup would fail; the rest are still shown.
  void collect_inodes(std::span<const uint64_t> object_ids, const NodeReader& read_node, const InodeVisitor& visit);

 private:
  class Walk;
  class InodePass;

  uint64_t root_oid_;
  std::unique_ptr<NodeCache> nodes_;
  BtreeInfo info_;
  SharedNode last_leaf_;
};

}  // namespace brackwen
