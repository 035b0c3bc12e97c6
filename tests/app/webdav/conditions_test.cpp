/*
 * Checks how HTTP conditional headers are judged: dates are read into Unix seconds, and entity
 * tags are compared strongly or weakly depending on the header. Tables pair a header text with its
 * expected outcome and are run through the parsing and matching functions. The current time is
 * passed in as an argument, so the results do not depend on the day the tests run.
 */
#include "app/webdav/conditions.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

constexpr int64_t kNovember1994 = 784'111'777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr int64_t kYear2026 = 1'767'225'600;    // Thu, 01 Jan 2026 00:00:00 GMT

// The weekday must be spelled correctly but need not suit the date: 16 November 1994 was a
// Wednesday, yet the row calling it Sun is read. Seen from 2026, 77 would be 51 years ahead and
// becomes 1977, while 76 is exactly 50 ahead and stays 2076. Second 60 rolls over into midnight of
// 1 January 1999.
TEST(HttpDate, ReadsTheThreeFormsAndNothingElse) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNovember1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNovember1994},
      {"Sun Nov  6 08:49:37 1994", kNovember1994},
      {"Sun Nov 16 08:49:37 1994", kNovember1994 + 10 * 86'400},
      // A two-digit year more than 50 years ahead lies in the past century.
      {"Saturday, 01-Jan-77 00:00:00 GMT", 220'924'800},
      {"Wednesday, 01-Jan-76 00:00:00 GMT", 3'345'062'400},
      {"Saturday, 01-Jan-50 00:00:00 GMT", 2'524'608'000},
      {"Thu, 31 Dec 1998 23:59:60 GMT", 915'148'800},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT, Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_http_date(text, kYear2026), seconds) << text;
}

TEST(EntityTags, IfRangeAndIfMatchCompareStronglyAndIfNoneMatchWeakly) {
  // The quotes belong to the tag, and the weak form differs by its W/ prefix alone, so a different
  // outcome can come only from the kind of comparison.
  const std::string strong = "\"2a-c-1.000000000\"";
  const std::string weak = "W/" + strong;
  const Timestamp modified{kNovember1994, 0};
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct Case {
    std::string given;
    std::string etag;
    bool holds;
  };
  // A date has to equal the modification time: one second later already fails.
  const Case ranges[] = {
      {strong, strong, true},
      {strong, weak, false},
      {weak, strong, false},
      {weak, weak, false},
      {"\"other\"", strong, false},
      {date, strong, true},
      {"Sun, 06 Nov 1994 08:49:38 GMT", strong, false},
      {"Sunday, 06-Nov-94 08:49:37 GMT", strong, false},  // not the very text of Last-Modified
  };
  for (const Case& c : ranges) {
    EXPECT_EQ(if_range_holds(c.given, {.etag = c.etag, .modified = modified, .now = kYear2026}), c.holds) << c.given;
  }
  EXPECT_FALSE(if_range_holds(date, {.etag = weak, .now = kYear2026})) << "a file without a time";
  EXPECT_FALSE(if_range_holds(date, {.etag = weak, .modified = modified, .now = kNovember1994 + 1}))
      << "a time that a change within the same second would keep";

  // One matching member is enough for a list to hold. A tag without its closing quote, or with no
  // quotes at all, matches nothing.
  const Case matches[] = {
      {strong, strong, true},
      {weak, strong, true},
      {strong, weak, true},
      {"*", strong, true},
      {"\"a\", W/\"2a-c-1.000000000\"", strong, true},
      {" ,\"a\" ,\"b\"", strong, false},
      {"\"2a-c-1.000000000", strong, false},
      {"2a-c-1.000000000", strong, false},
  };
  for (const Case& c : matches) EXPECT_EQ(if_none_match_holds(c.given, c.etag), c.holds) << c.given;
  EXPECT_TRUE(if_none_match_holds("*", std::nullopt)) << "a folder is there";
  EXPECT_FALSE(if_none_match_holds(strong, std::nullopt));

  // A star asks just that something exists, so it holds for a weak tag and, below, for no tag at
  // all.
  const Case strong_matches[] = {
      {strong, strong, true}, {"\"a\", " + strong, strong, true}, {weak, strong, false}, {strong, weak, false},
      {"*", weak, true},      {"\"other\"", strong, false},
  };
  for (const Case& c : strong_matches) EXPECT_EQ(if_match_holds(c.given, c.etag), c.holds) << c.given;
  EXPECT_TRUE(if_match_holds("*", std::nullopt));
  EXPECT_FALSE(if_match_holds(strong, std::nullopt));
}

}  // namespace
}  // namespace brackwen
