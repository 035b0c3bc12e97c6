#pragma once

#include "brackwen-base/lru_cache.h"
#include "brackwen-core/btree/node.h"

namespace brackwen {

/// Verified nodes of one tree, so that the upper levels are read and checked once. Safe to use from several threads.
class NodeCache {
 public:
  static constexpr size_t kDefaultNodes = 512;

  explicit NodeCache(size_t max_nodes = kDefaultNodes) : nodes_{max_nodes, kMaxBytes} {}

  /// The node named `id`; `read` is asked for it when it is not kept. Failures are not remembered.
  template <class Read>
  Result<SharedNode> get(uint64_t id, Read read) {
    if (auto cached = nodes_.find(id)) return std::move(*cached);
    auto node = std::make_shared<const BTreeNode>(TRY(read()));
    nodes_.insert(id, node, node->size_bytes());
    return node;
  }

 private:
  static constexpr size_t kMaxBytes = 4 * kMiB;

  LruCache<uint64_t, SharedNode> nodes_;
};

}  // namespace brackwen
