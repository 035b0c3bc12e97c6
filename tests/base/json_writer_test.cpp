/*
 * Checks the exact text that JsonWriter produces for numbers, strings and nested containers. The
 * writer places the commas itself, so callers only have to close what they open and give a key
 * before each value in an object.
 */
#include "brackwen-base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace brackwen {
namespace {

// Gives each value a writer of its own, so that no comma or earlier text gets into the result.
std::string double_text(double value) {
  JsonWriter json;
  json.number(value);
  return std::move(json).text();
}

// Plain digits are used from 0.00001 up to below 1e16 and an exponent outside that; whole numbers
// keep ".0". JSON has no NaN or infinity, so these become null.
TEST(JsonWriter, DoublesAreTheShortestDigitsInOurForm) {
  const std::pair<double, const char*> cases[] = {
      {100, "100.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {12.5, "12.5"},
      {12.0, "12.0"},
      {100.0 / 3, "33.333333333333336"},
      {0.00001, "0.00001"},
      {0.00125, "0.00125"},
      {0.000001, "1e-6"},
      {0.0000015, "1.5e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-2.5e20, "-2.5e+20"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(double_text(value), text) << value;
}

TEST(JsonWriter, StringsAreEscapedOnlyWhereJsonRequires) {
  using namespace std::string_literals;
  JsonWriter json;
  // The s suffix keeps the text going past its zero byte, where a plain C string would end.
  json.string("q\" b\\ t\t n\n r\r f\f b\b \x01\x1f\x7f /\0"s + "Çığ 日本");
  EXPECT_EQ(json.text(), R"("q\" b\\ t\t n\n r\r f\f b\b \u0001\u001f)"
                         "\x7f"
                         R"( /\u0000Çığ 日本")");
}

TEST(JsonWriter, NamesThatAreNotUtf8StillGiveValidJson) {
  JsonWriter json;
  // The literal is split because \xfeb would be read as one escape. The closing \xc3 begins a
  // two-byte character that never ends, so it is replaced too.
  json.string(
      "a\xff\xfe"
      "b\xc3");
  EXPECT_EQ(json.text(),
            "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
}

TEST(JsonWriter, NestsWithCommasWhereverMembersAreAdded) {
  JsonWriter json;
  json.begin_object();
  json.member("max", std::numeric_limits<uint64_t>::max());
  json.member("min", std::numeric_limits<int32_t>::min());
  json.member("absent", std::optional<std::string>());
  json.member("present", std::optional<uint16_t>(7));
  json.member("flag", false);
  json.key("empty");
  json.begin_array();
  json.end_array();
  json.key("list");
  json.begin_array();
  for (int i = 0; i < 2; ++i) {
    json.begin_object();
    json.member("i", i);
    json.end_object();
  }
  // A raw value takes part in the comma rule like any other element of the list.
  json.raw("null");
  json.end_array();
  json.end_object();
  EXPECT_EQ(json.text(), R"({"max":18446744073709551615,"min":-2147483648,"absent":null,"present":7,"flag":false,)"
                         R"("empty":[],"list":[{"i":0},{"i":1},null]})");
}

}  // namespace
}  // namespace brackwen
