#include "brackwen-core/volume/entry.h"

#include <algorithm>
#include <tuple>

#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

// Sorted in place of the records, so that each name is lower-cased once and each record moved once.
struct SortKey {
  bool is_not_folder;
  std::string lower_name;
  size_t position;
};

bool entry_order(const SortKey& a, const SortKey& b) {
  return std::tie(a.is_not_folder, a.lower_name, a.position) < std::tie(b.is_not_folder, b.lower_name, b.position);
}

}  // namespace

void sort_in_entry_order(std::vector<EntryRecord>& entries) {
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (const EntryRecord& entry : entries) {
    keys.push_back({entry.kind != EntryKind::Directory, to_lower(entry.name), keys.size()});
  }
  if (std::is_sorted(keys.begin(), keys.end(), entry_order)) return;
  std::sort(keys.begin(), keys.end(), entry_order);

  // Follows each cycle of the permutation, which needs no second list of records.
  for (size_t start = 0; start < keys.size(); ++start) {
    if (keys[start].position == start) continue;
    EntryRecord displaced = std::move(entries[start]);
    size_t hole = start;
    for (size_t from = 0; (from = std::exchange(keys[hole].position, hole)) != start; hole = from) {
      entries[hole] = std::move(entries[from]);
    }
    entries[hole] = std::move(displaced);
  }
}

}  // namespace brackwen
