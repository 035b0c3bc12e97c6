#include "brackwen-core/btree/collect.h"

#include <algorithm>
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
    const uint32_t first = before == 0 ? 0 : before - 1;
    uint32_t i = first;
    for (; i < current->key_count() && wants_more_; ++i) {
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
      TRY(check_record_child_range(*child_node, current->level(), key, child_high, child));
      TRY(descend(child_node, depth + 1, child_high));
      finished_.insert(child);
    }
    // A changed key of this node sends a lookup to a child that holds nothing of it, and that child keeps to its
    // place; the neighbours that the lookup passed by show the change. A lookup that finds something needs no proof.
    if (!shown_any_ && query_.object_id) TRY(check_neighbours(*current, first, i, high, depth));
    return {};
  }

  Result<void> check_neighbours(const BTreeNode& current, uint32_t first, uint32_t stop, std::optional<ByteView> high,
                                size_t depth) {
    if (first > 0) {
      const auto [key, value] = TRY(current.entry(first - 1, tree_.info_));
      TRY(check_right_edge(current.level(), key, value, TRY(current.entry(first, tree_.info_)).key, depth + 1));
    }
    if (stop < current.key_count()) {
      const auto [key, value] = TRY(current.entry(stop, tree_.info_));
      if (value.size() < sizeof(uint64_t)) return invalid_structure("B-tree index value shorter than 8 bytes");
      const uint64_t child = read_u64_le(value, 0);
      const std::optional<ByteView> child_high =
          stop + 1 < current.key_count() ? std::optional(TRY(current.entry(stop + 1, tree_.info_)).key) : high;
      TRY(check_record_child_range(*TRY(node(child)), current.level(), key, child_high, child));
    }
    return {};
  }

  /// Checks the nodes along the last edge below an index entry, each of whose keys must lie before `high`.
  Result<void> check_right_edge(uint16_t parent_level, ByteView low, ByteView value, ByteView high, size_t depth) {
    SharedNode parent;  // Holds `low` and `value` once they come from a node of this edge.
    for (; depth <= kMaxTreeDepth; ++depth) {
      if (value.size() < sizeof(uint64_t)) return invalid_structure("B-tree index value shorter than 8 bytes");
      const uint64_t child = read_u64_le(value, 0);
      SharedNode child_node = TRY(node(child));
      TRY(check_record_child_range(*child_node, parent_level, low, high, child));
      if (child_node->is_leaf() || child_node->key_count() == 0) return {};
      parent_level = child_node->level();
      const BTreeEntry last = TRY(child_node->entry(child_node->key_count() - 1, tree_.info_));
      low = last.key;
      value = last.value;
      parent = std::move(child_node);
    }
    return invalid_structure("B-tree depth exceeded safety limit (32)");
  }

  Result<void> visit_leaf(const BTreeNode& leaf) {
    for (uint32_t i = TRY(count_entries_before(leaf)); i < leaf.key_count() && wants_more_; ++i) {
      BTreeEntry entry;
      if (!leaf.try_entry(i, tree_.info_, entry)) return fail(leaf.entry(i, tree_.info_).error());
      const std::strong_ordering order = compare(entry.key);
      if (std::is_gt(order)) break;
      if (std::is_eq(order)) {
        shown_any_ = true;
        wants_more_ = visit_(entry.key, entry.value);
      }
    }
    return {};
  }

  RecordTree& tree_;
  const RecordQuery& query_;
  const NodeReader& read_node_;
  const RecordVisitor& visit_;
  std::unordered_set<uint64_t> finished_;
  bool wants_more_ = true;
  bool shown_any_ = false;
};

class RecordTree::InodePass {
 public:
  InodePass(RecordTree& tree, std::span<const uint64_t> ids, const NodeReader& read_node, const InodeVisitor& visit)
      : tree_(tree), ids_(ids), read_node_(read_node), visit_(visit) {}

  void run() {
    if (ids_.empty()) return;
    const auto root = node(tree_.root_oid_);
    if (!root || !(*root)->info()) return;
    tree_.info_ = *(*root)->info();
    // Whatever the root's subtree could not show stays unshown: each of those ids' own lookups fails too.
    (void)descend(**root, 0, End{});
  }

 private:
  using Place = std::pair<uint64_t, uint64_t>;  ///< An object id and a record type, the order that the lookups need.

  static Place place_of(ByteView key) {
    if (key.size() < sizeof(uint64_t)) return {0, 0};
    const uint64_t header = read_u64_le(key, 0);
    return {header & kObjectIdMask, header >> kRecordTypeShift};
  }

  static Place inode_place(uint64_t id) { return {id, static_cast<uint64_t>(RecordType::Inode)}; }

  bool has_next() const { return next_ < ids_.size(); }
  Place next_place() const { return inode_place(ids_[next_]); }

  /// Passes by the ids whose inode would lie before `end`, or all of them.
  void pass_ids_before(const std::optional<Place>& end) {
    while (has_next() && (!end || next_place() < *end)) ++next_;
  }

  Result<SharedNode> node(uint64_t oid) const {
    return tree_.nodes_->get(oid, [&] { return read_node_(oid); });
  }

  /// The number of leading entries whose keys lie before `place`, or also at it.
  std::optional<uint32_t> entries_before(const BTreeNode& node, Place place, bool or_at = false) const {
    const auto before = node.partition_point(tree_.info_, [&](ByteView key) {
      const Place at = place_of(key);
      return at < place || (or_at && at == place);
    });
    return before ? std::optional(*before) : std::nullopt;
  }

  /// Where a node's place in its parent ends: the key after its own there, or where the parent's place ends.
  struct End {
    std::optional<ByteView> key;
    std::optional<Place> place;
  };

  bool before_end(const End& end) const { return has_next() && (!end.place || next_place() < *end.place); }

  /// Shows the ids from `next_` on whose inodes lie in `current`, whose keys lie before `end`. False where a node in
  /// it does not read; its caller then passes by the ids that it was to show.
  bool descend(const BTreeNode& current, size_t depth, const End& end) {
    if (depth > kMaxTreeDepth) return false;
    if (current.is_leaf()) return visit_leaf(current, end);

    for (uint32_t first_unread = 0; before_end(end);) {
      // The child that holds an id is the last one that begins at or before its inode.
      const std::optional<uint32_t> up_to = entries_before(current, next_place(), /*or_at=*/true);
      if (!up_to) return false;
      const uint32_t i = std::max(*up_to == 0 ? 0 : *up_to - 1, first_unread);
      BTreeEntry entry;
      if (i >= current.key_count()) return true;
      if (!current.try_entry(i, tree_.info_, entry)) return false;
      if (next_place() < place_of(entry.key)) {
        ++next_;  // Before every child still to come: no such inode.
        continue;
      }
      End child_end = end;
      if (i + 1 < current.key_count()) {
        BTreeEntry next_entry;
        if (!current.try_entry(i + 1, tree_.info_, next_entry)) return false;
        child_end = {next_entry.key, place_of(next_entry.key)};
      }
      first_unread = i + 1;
      // A child that cannot be read hides its own ids alone.
      if (entry.value.size() >= sizeof(uint64_t))
        (void)visit_child(read_u64_le(entry.value, 0), current.level(), entry.key, child_end, depth);
      pass_ids_before(child_end.place);
    }
    return true;
  }

  bool visit_child(uint64_t child, uint16_t parent_level, ByteView low, const End& end, size_t depth) {
    if (!finished_.insert(child).second) return false;  // A node met twice is damage, as in a lookup.
    const auto child_node = node(child);
    // The merge below trusts that a leaf holds nothing past its place.
    if (!child_node || !check_record_child_range(**child_node, parent_level, low, end.key, child)) return false;
    return descend(**child_node, depth + 1, end);
  }

  bool visit_leaf(const BTreeNode& leaf, const End& end) {
    const std::optional<uint32_t> first = entries_before(leaf, next_place());
    if (!first) return false;
    for (uint32_t i = *first; i < leaf.key_count() && before_end(end);) {
      BTreeEntry entry;
      if (!leaf.try_entry(i, tree_.info_, entry)) return false;
      const Place place = place_of(entry.key);
      const Place wanted = next_place();
      if (place < wanted) {
        ++i;
      } else if (place == wanted) {
        // An id asked for more than once is shown each time; a second record of one inode is damage, and unseen.
        for (; has_next() && ids_[next_] == wanted.first; ++next_) visit_(next_, entry.value);
        ++i;
      } else {
        ++next_;
      }
    }
    return true;
  }

  RecordTree& tree_;
  std::span<const uint64_t> ids_;
  const NodeReader& read_node_;
  const InodeVisitor& visit_;
  std::unordered_set<uint64_t> finished_;
  size_t next_ = 0;  ///< The first id that is neither shown nor passed by.
};

void RecordTree::collect_inodes(std::span<const uint64_t> object_ids, const NodeReader& read_node,
                                const InodeVisitor& visit) {
  InodePass(*this, object_ids, read_node, visit).run();
}

Result<void> RecordTree::collect_records(const RecordQuery& query, const NodeReader& read_node,
                                         const RecordVisitor& visit) {
  return Walk(*this, query, read_node, visit).run();
}

}  // namespace brackwen
