#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace brackwen {

/// Sorts (id, place) pairs by id, keeping equal ids in the order they came. By bytes, in linear time: the ids of a
/// folder's entries mostly share their high bytes, so a few passes do, where a comparison sort of a large folder is a
/// large part of reading it.
inline void sort_by_id(std::vector<std::pair<uint64_t, size_t>>& items) {
  constexpr size_t kFewItems = 256;
  if (items.size() < kFewItems) {
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return;
  }
  uint64_t differing = 0;
  for (const auto& item : items) differing |= item.first ^ items.front().first;

  constexpr unsigned kDigitBits = 8;
  constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;
  std::vector<std::pair<uint64_t, size_t>> sorted(items.size());
  for (unsigned shift = 0; shift < 64; shift += kDigitBits) {
    if (((differing >> shift) & kDigitMask) == 0) continue;
    std::array<size_t, kDigitMask + 1> starts{};
    for (const auto& item : items) ++starts[(item.first >> shift) & kDigitMask];
    size_t start = 0;
    for (size_t& count : starts) start += std::exchange(count, start);
    for (const auto& item : items) sorted[starts[(item.first >> shift) & kDigitMask]++] = item;
    items.swap(sorted);
  }
}

}  // namespace brackwen
