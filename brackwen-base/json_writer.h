#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwen {

/// Writes one compact JSON text in a single pass, in the order of the calls: no spaces, no line breaks. It places the
/// commas itself, so a member can be added to an object that another function opened. It checks nothing about the
/// order of the calls: each begin needs its end, and a value inside an object needs its key first.
///
/// Strings that are not valid UTF-8 are written with U+FFFD in place of each invalid sequence, so the text is always
/// valid JSON. Integers are exact over 64 bits; doubles are the shortest digits that read back the same, and `null`
/// when they are not finite.
class JsonWriter {
 public:
  JsonWriter() { text_.reserve(kInitialCapacity); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  /// The name of the next member.
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void string(std::string_view value);
  void number(double value);

  template <std::integral T>
  requires(!std::same_as<T, bool>) void number(T value) {
    before_value();
    if constexpr (std::signed_integral<T>) {
      signed_number(value);
    } else {
      unsigned_number(value);
    }
  }

  /// `null` when absent.
  template <class T>
  void optional(const std::optional<T>& value) {
    if (!value) return null();
    write(*value);
  }

  /// A key and its value, for the common types.
  template <class T>
  void member(std::string_view name, const T& value) {
    key(name);
    write(value);
  }

  /// A value that is already JSON text.
  void raw(std::string_view json);

  /// The length of the text so far.
  size_t size() const { return text_.size(); }

  /// Makes room for a text of `bytes` in all, so that a long text is not copied as it grows.
  void reserve(size_t bytes) { text_.reserve(bytes); }

  const std::string& text() const& { return text_; }
  std::string text() && { return std::move(text_); }

 private:
  static constexpr size_t kInitialCapacity = 128;

  template <class T>
  void write(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      boolean(value);
    } else if constexpr (std::is_arithmetic_v<T>) {
      number(value);
    } else if constexpr (requires { value.has_value(); }) {
      optional(value);
    } else {
      string(value);
    }
  }

  void open(char bracket);
  void close(char bracket);
  void before_value();
  void signed_number(int64_t value);
  void unsigned_number(uint64_t value);
  void escaped(std::string_view valid_utf8);

  std::string text_;
  bool after_value_ = false;  ///< Whether the next value or key needs a comma before it.
};

}  // namespace brackwen
