#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brackwen-base/result.h"

namespace brackwen {

/// A parsed JSON value: the arguments of a command. The parser keeps no copy of what it reads and each string gets
/// its buffer once, at its final size, so `wipe` leaves no trace of a passphrase in our memory.
class JsonValue {
 public:
  enum class Type { Null, Boolean, Unsigned, Signed, Double, String, Array, Object };

  JsonValue() = default;
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;
  /// Zeroes the text it held, also when it was moved away: a short text is copied, not moved.
  ~JsonValue();

  /// Strict RFC 8259, nested at most 64 deep. Integers without a fraction or an exponent keep all their digits.
  static TextResult<JsonValue> parse(std::string_view text);

  Type type() const { return type_; }
  bool boolean() const { return boolean_; }
  uint64_t unsigned_value() const { return unsigned_; }
  int64_t signed_value() const { return signed_; }
  double double_value() const { return double_; }
  std::string& string() { return string_; }
  const std::string& string() const { return string_; }
  const std::vector<JsonValue>& items() const { return items_; }

  /// The member's value, or null when this is no object or has no such member. Of repeated keys the last counts.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);

  /// Where the value stands in the parsed text.
  std::pair<size_t, size_t> span() const { return {begin_, end_}; }

  /// What the value is, for error texts: "a string", "the integer -1", ... Never its text, which may be secret.
  std::string describe() const;

  /// Zeroes every string in the tree, keys included.
  void wipe();

 private:
  friend class JsonParser;

  Type type_ = Type::Null;
  bool boolean_ = false;
  uint64_t unsigned_ = 0;
  int64_t signed_ = 0;
  double double_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<std::string> keys_;  ///< Of an object, one per item.
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace brackwen
