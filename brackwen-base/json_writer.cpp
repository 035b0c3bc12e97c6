#include "brackwen-base/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

// The exponents of the first digit between which a double is written without an exponent.
constexpr int kPlainFormLowest = -5;
constexpr int kPlainFormHighest = 15;

constexpr std::string_view kHexDigits = "0123456789abcdef";

constexpr bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// Which bytes a JSON string holds as they are, without an escape and without a UTF-8 check.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (size_t byte = 0; byte < 0x80; ++byte) plain[byte] = !needs_escape(static_cast<char>(byte));
  return plain;
}();

/// Nearly all names and keys are ASCII with nothing to escape.
bool is_plain(std::string_view text) {
  bool plain = true;
  for (const char c : text) plain &= kPlainBytes[static_cast<unsigned char>(c)];
  return plain;
}

}  // namespace

void JsonWriter::key(std::string_view name) {
  string(name);
  text_ += ':';
  after_value_ = false;
}

void JsonWriter::null() {
  before_value();
  text_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  text_ += value ? "true" : "false";
}

void JsonWriter::string(std::string_view value) {
  before_value();
  text_ += '"';
  if (is_plain(value)) {
    text_.append(value);
  } else if (is_valid_utf8(value)) {
    escaped(value);
  } else {
    escaped(utf8_lossy(value));
  }
  text_ += '"';
}

void JsonWriter::escaped(std::string_view valid_utf8) {
  // Nearly all text needs no escape, so it is copied in runs rather than a character at a time.
  while (!valid_utf8.empty()) {
    const size_t plain =
        static_cast<size_t>(std::find_if(valid_utf8.begin(), valid_utf8.end(), needs_escape) - valid_utf8.begin());
    text_.append(valid_utf8.substr(0, plain));
    if (plain == valid_utf8.size()) return;
    const char c = valid_utf8[plain];
    valid_utf8.remove_prefix(plain + 1);
    switch (c) {
      case '"': text_ += "\\\""; break;
      case '\\': text_ += "\\\\"; break;
      case '\b': text_ += "\\b"; break;
      case '\t': text_ += "\\t"; break;
      case '\n': text_ += "\\n"; break;
      case '\f': text_ += "\\f"; break;
      case '\r': text_ += "\\r"; break;
      default:
        text_ += "\\u00";
        text_ += kHexDigits[static_cast<unsigned char>(c) >> 4];
        text_ += kHexDigits[static_cast<unsigned char>(c) & 0xF];
    }
  }
}

void JsonWriter::number(double value) {
  before_value();
  if (!std::isfinite(value)) {
    text_ += "null";
    return;
  }
  if (value == 0) {
    text_ += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // The shortest digits that read back the same, as d.ddde±x, rearranged into our own form.
  std::array<char, 32> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::abs(value), std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), end);
  const size_t e_at = scientific.find('e');
  std::string digits(scientific.substr(0, e_at));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(std::string(scientific.substr(e_at + 1)).c_str());
  const int count = static_cast<int>(digits.size());

  if (value < 0) text_ += '-';
  if (exponent < kPlainFormLowest || exponent > kPlainFormHighest) {
    text_ += digits[0];
    if (count > 1) {
      text_ += '.';
      text_.append(digits, 1);
    }
    text_ += 'e';
    text_ += exponent < 0 ? '-' : '+';
    text_ += std::to_string(std::abs(exponent));
  } else if (count - 1 <= exponent) {
    text_ += digits;
    text_.append(static_cast<size_t>(exponent - (count - 1)), '0');
    text_ += ".0";
  } else if (exponent < 0) {
    text_ += "0.";
    text_.append(static_cast<size_t>(-exponent - 1), '0');
    text_ += digits;
  } else {
    text_.append(digits, 0, static_cast<size_t>(exponent) + 1);
    text_ += '.';
    text_.append(digits, static_cast<size_t>(exponent) + 1);
  }
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  text_ += json;
}

void JsonWriter::open(char bracket) {
  before_value();
  text_ += bracket;
  after_value_ = false;
}

void JsonWriter::close(char bracket) {
  text_ += bracket;
  after_value_ = true;
}

void JsonWriter::before_value() {
  if (after_value_) text_ += ',';
  after_value_ = true;
}

void JsonWriter::signed_number(int64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  text_.append(buffer.data(), result.ptr);
}

void JsonWriter::unsigned_number(uint64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  text_.append(buffer.data(), result.ptr);
}

}  // namespace brackwen
