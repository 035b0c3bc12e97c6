#include "brackwen-base/id_sort.h"

#include <gtest/gtest.h>

#include <random>

namespace brackwen {
namespace {

TEST(SortById, MatchesAStableSortWhateverTheIdsShare) {
  std::mt19937_64 random(7);
  struct Case {
    size_t count;
    uint64_t base;
    uint64_t spread;  ///< Ids lie in [base, base + spread).
  };
  for (const auto& [count, base, spread] : {
           Case{0, 0, 1}, Case{10, 100, 5},             // few: the comparison sort
           Case{1000, 500000, 3000}, Case{1000, 7, 2},  // a folder's ids; many equal ones
           Case{5000, 0, UINT64_MAX}, Case{300, uint64_t{1} << 60, uint64_t{1} << 59},  // every byte; high bytes only
       }) {
    SCOPED_TRACE(count);
    std::vector<std::pair<uint64_t, size_t>> items;
    for (size_t place = 0; place < count; ++place) items.emplace_back(base + random() % spread, place);
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    sort_by_id(items);
    EXPECT_EQ(items, expected);
  }
}

}  // namespace
}  // namespace brackwen
