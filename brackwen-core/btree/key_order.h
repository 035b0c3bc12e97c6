#pragma once

#include <compare>
#include <optional>

#include "brackwen-core/btree/node.h"

// A lookup halves its way through a node, so one key out of place hides the entries around it without a word. These
// checks make such a node, or one with an entry that does not decode, a structure error wherever it is read.

namespace brackwen {

/// For the nodes of file-system and snapshot trees, whose keys begin with an object id and a record type.
Result<void> check_record_key_order(const BTreeNode& node, uint64_t address);

/// Orders the keys of those trees as far as the lookups rely on it: by object, type, an extent's offset and a name's
/// hash.
std::weak_ordering order_record_keys(ByteView a, ByteView b);

/// A child lies one level below its parent, at `parent_level`, and its keys lie between the key that its parent gives
/// it and the parent's next key, if there is one; otherwise a lookup that trusts the parent misses what the child
/// holds. Together these leave no other node of the tree in the child's place.
Result<void> check_record_child_range(const BTreeNode& child, uint16_t parent_level, ByteView low,
                                      std::optional<ByteView> high, uint64_t address);

/// For the nodes of object maps, whose keys are an object id and a transaction id.
Result<void> check_object_map_key_order(const BTreeNode& node, uint64_t address);

/// As `check_record_child_range`, for the nodes of object maps.
Result<void> check_object_map_child_range(const BTreeNode& child, uint16_t parent_level, ByteView low,
                                          std::optional<ByteView> high, uint64_t address);

}  // namespace brackwen
