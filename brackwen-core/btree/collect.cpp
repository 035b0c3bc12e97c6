#include "brackwen-core/btree/collect.h"

#include <compare>
#include <unordered_set>

#include "brackwen-core/btree/key_order.h"
#include "brackwen-core/records.h"

namespace brackwen {

class RecordTree::Walk {
 public:
  Walk(RecordTree& tree, const RecordQuery& query, const NodeReader& read_node, const RecordVisitor& visit)
      : tree_(tree), query_(query), read_node_(read_node), visit_(visit) {}

  Result<void> run() {
    // Neighbouring objects share a leaf, and callers ask for them in order, so most collections need no descent.
    if (tree_.last_leaf_ && encloses_query(*tree_.last_leaf_)) return visit_leaf(*tree_.last_leaf_);

    const SharedNode root = TRY(node(tree_.root_oid_));
    const std::optional<BtreeInfo> info = root->info();
    if (!info) return invalid_structure("B-tree root missing btree_info_t");
    tree_.info_ = *info;
    return descend(root, 0);
  }

 private:
  // Keys are sorted by object id first, so a query for any object has no place in their order: other types count as
  // lying before it, and nothing behind it.
  std::strong_ordering compare(ByteView key) const {
    if (key.size() < sizeof(uint64_t)) return std::strong_ordering::less;
    const uint64_t header = read_u64_le(key, 0);
    const auto type = static_cast<RecordType>(header >> kRecordTypeShift);
    if (!query_.object_id) return type == query_.type ? std::strong_ordering::equal : std::strong_ordering::less;
    const std::strong_ordering order =
        std::pair(header & kObjectIdMask, type) <=> std::pair(*query_.object_id, query_.type);
    if (std::is_neq(order) || !query_.name_hashes) return order;
    const uint32_t hash = hashed_key_name_hash(key);
    if (hash < query_.name_hashes->first) return std::strong_ordering::less;
    return hash > query_.name_hashes->second ? std::strong_ordering::greater : std::strong_ordering::equal;
  }

  Result<uint32_t> count_entries_before(const BTreeNode& node) const {
    if (!query_.object_id) return 0;
    return node.partition_point(tree_.info_, [&](ByteView key) { return std::is_lt(compare(key)); });
  }

  bool encloses_query(const BTreeNode& leaf) const {
    if (leaf.key_count() == 0) return false;
    const auto first = leaf.entry(0, tree_.info_);
    const auto last = leaf.entry(leaf.key_count() - 1, tree_.info_);
    return first && last && std::is_lt(compare(first->key)) && std::is_gt(compare(last->key));
  }

  Result<SharedNode> node(uint64_t oid) const {
    return tree_.nodes_->get(oid, [&] { return read_node_(oid); });
  }

  /// `high`, when given, is the key at which the node's place in its parent ends.
  Result<void> descend(const SharedNode& current, size_t depth, std::optional<ByteView> high = std::nullopt) {
    if (depth > kMaxTreeDepth) return invalid_structure("B-tree depth exceeded safety limit (32)");
    if (current->is_leaf()) {
      tree_.last_leaf_ = current;
      return visit_leaf(*current);
    }

    // The last child that begins before the query can still end inside it.
    const uint32_t before = TRY(count_entries_before(*current));
    for (uint32_t i = before == 0 ? 0 : before - 1; i < current->key_count() && wants_more_; ++i) {
      const auto [key, value] = TRY(current->entry(i, tree_.info_));
      if (std::is_gt(compare(key))) break;
      if (value.size() < sizeof(uint64_t)) return invalid_structure("B-tree index value shorter than 8 bytes");

      // The depth limit ends a cycle. It does not end nodes that share children, whose paths multiply on every level.
      const uint64_t child = read_u64_le(value, 0);
      if (finished_.contains(child)) return invalid_structure("B-tree node {} is referenced more than once", child);
      const std::optional<ByteView> child_high =
          i + 1 < current->key_count() ? std::optional(TRY(current->entry(i + 1, tree_.info_)).key) : high;
      const SharedNode child_node = TRY(node(child));
      // A leaf whose keys stray past its place would also mislead the shortcut through the last leaf.
      TRY(check_record_child_range(*child_node, key, child_high, child));
      TRY(descend(child_node, depth + 1, child_high));
      finished_.insert(child);
    }
    return {};
  }

  Result<void> visit_leaf(const BTreeNode& leaf) {
    for (uint32_t i = TRY(count_entries_before(leaf)); i < leaf.key_count() && wants_more_; ++i) {
      const auto [key, value] = TRY(leaf.entry(i, tree_.info_));
      const std::strong_ordering order = compare(key);
      if (std::is_gt(order)) break;
      if (std::is_eq(order)) wants_more_ = visit_(key, value);
    }
    return {};
  }

  RecordTree& tree_;
  const RecordQuery& query_;
  const NodeReader& read_node_;
  const RecordVisitor& visit_;
  std::unordered_set<uint64_t> finished_;
  bool wants_more_ = true;
};

Result<void> RecordTree::collect_records(const RecordQuery& query, const NodeReader& read_node,
                                         const RecordVisitor& visit) {
  return Walk(*this, query, read_node, visit).run();
}

}  // namespace brackwen
