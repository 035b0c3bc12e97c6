#pragma once

#include <cstddef>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace brackwen {

/// A least-recently-used cache whose operations take constant time. Safe to use from several threads. Values are
/// handed out as copies, so they should be shared handles, which stay valid after eviction.
template <class Key, class Value>
class LruCache {
 public:
  explicit LruCache(size_t max_entries, size_t max_weight = std::numeric_limits<size_t>::max())
      : max_entries_(max_entries), max_weight_(max_weight) {}

  /// The value under `key`, which becomes the most recently used.
  std::optional<Value> find(const Key& key) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, found->second);
    return found->second->value;
  }

  /// Does nothing when the key is present (another thread was faster) or the value alone is over the weight limit.
  void insert(const Key& key, Value value, size_t weight = 0) {
    const std::lock_guard lock(mutex_);
    if (weight > max_weight_ || index_.contains(key)) return;
    // The nodes of what is evicted are kept for the new entry, so that a full cache in steady use allocates nothing.
    std::list<Entry> evicted;
    typename Index::node_type spare_index;
    while (!order_.empty() && (order_.size() >= max_entries_ || weight > max_weight_ - total_weight_)) {
      total_weight_ -= order_.front().weight;
      spare_index = index_.extract(order_.front().key);
      evicted.splice(evicted.begin(), order_, order_.begin());
    }
    if (evicted.empty()) {
      order_.push_back(Entry{key, std::move(value), weight});
    } else {
      evicted.front() = Entry{key, std::move(value), weight};
      order_.splice(order_.end(), evicted, evicted.begin());
    }
    if (spare_index.empty()) {
      index_.emplace(key, std::prev(order_.end()));
    } else {
      spare_index.key() = key;
      spare_index.mapped() = std::prev(order_.end());
      index_.insert(std::move(spare_index));
    }
    total_weight_ += weight;
  }

 private:
  struct Entry {
    Key key;
    Value value;
    size_t weight;
  };

  const size_t max_entries_;
  const size_t max_weight_;
  std::mutex mutex_;
  using Index = std::unordered_map<Key, typename std::list<Entry>::iterator>;

  std::list<Entry> order_;  ///< Least recently used first.
  Index index_;
  size_t total_weight_ = 0;
};

}  // namespace brackwen
