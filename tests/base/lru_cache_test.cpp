#include "brackwen-base/lru_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace brackwen::test {
namespace {

// What a full cache evicts makes room for what comes in; each key must keep the value it came with.
TEST(LruCache, EvictsByCountAndByWeightAndKeepsEachValueWithItsKey) {
  LruCache<int, std::string> cache(3, 10);
  cache.insert(1, "one", 3);
  cache.insert(2, "two", 3);
  cache.insert(3, "three", 3);
  ASSERT_EQ(cache.find(1), "one");  // 2 is now the least recently used.
  cache.insert(4, "four", 3);
  EXPECT_EQ(cache.find(2), std::nullopt) << "the count is kept";
  EXPECT_EQ(cache.find(3), "three");
  EXPECT_EQ(cache.find(1), "one");
  EXPECT_EQ(cache.find(4), "four");

  cache.insert(5, "five", 8);  // Room for it takes all three.
  for (const int gone : {1, 3, 4}) EXPECT_EQ(cache.find(gone), std::nullopt) << gone;
  EXPECT_EQ(cache.find(5), "five");

  cache.insert(6, "six", 1);
  cache.insert(7, "seven", 1);
  cache.insert(5, "other", 1);   // Present already: kept as it is.
  cache.insert(8, "eight", 11);  // Heavier than the whole cache: not kept, and nothing goes for it.
  EXPECT_EQ(cache.find(8), std::nullopt);
  for (const auto& [key, value] : {std::pair(5, "five"), std::pair(6, "six"), std::pair(7, "seven")})
    EXPECT_EQ(cache.find(key), value) << key;
  cache.insert(9, "nine", 1);
  EXPECT_EQ(cache.find(5), std::nullopt);
  EXPECT_EQ(cache.find(9), "nine");
}

}  // namespace
}  // namespace brackwen::test
