/*
 * Parses JSON text into a tree of values by recursive descent, and lets callers look up members,
 * describe a value and wipe its strings. One cursor moves forward through the text, and each
 * parsing step leaves it just past what it consumed, so the next step can start there. The first
 * error ends the parse and reports the byte where the cursor stood. Strings are decoded into a
 * buffer sized beforehand, and the destructor and `wipe` zero them later.
 */
#include "app/commands/json_value.h"

#include <fmt/format.h>

#include <charconv>

#include "brackwen-base/secret.h"

namespace brackwen {

// Bounds the recursion, so hostile nesting can't exhaust the stack. The outermost value has depth
// 0: 64 nested arrays parse when the innermost is empty, but a value inside the 64th is at depth
// 64 and fails.
constexpr size_t kMaxJsonDepth = 64;

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  TextResult<JsonValue> parse_document() {
    JsonValue value;
    TRY(parse_value(value, 0));
    skip_space();
    // One document holds one value, so `1 2` fails here at byte 2.
    if (at_ < text_.size()) return error("trailing characters");
    return value;
  }

 private:
  Failure<std::string> error(std::string_view what) const { return fail("{} at byte {}", what, at_); }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Matches a prefix without looking at what follows: `truex` yields true, and the caller then
  // rejects the `x`.
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  TextResult<void> parse_value(JsonValue& value, size_t depth) {
    if (depth >= kMaxJsonDepth) return error("nested too deeply");
    skip_space();
    // Taken after the white space, so the span is half-open and tight: in ` {"a": 12}` the number
    // spans 7 to 9.
    value.begin_ = at_;
    if (at_ >= text_.size()) return error("unexpected end of input");
    const char c = text_[at_];
    if (c == '{') {
      TRY(parse_object(value, depth));
    } else if (c == '[') {
      TRY(parse_array(value, depth));
    } else if (c == '"') {
      value.type_ = JsonValue::Type::String;
      TRY(parse_string(value.string_));
    } else if (take_word("true")) {
      value.type_ = JsonValue::Type::Boolean;
      value.boolean_ = true;
    } else if (take_word("false")) {
      // `boolean_` keeps its default of false.
      value.type_ = JsonValue::Type::Boolean;
    } else if (take_word("null")) {
      value.type_ = JsonValue::Type::Null;
    } else {
      TRY(parse_number(value));
    }
    value.end_ = at_;
    return {};
  }

  TextResult<void> parse_object(JsonValue& value, size_t depth) {
    value.type_ = JsonValue::Type::Object;
    ++at_;
    skip_space();
    if (take('}')) return {};
    while (true) {
      skip_space();
      // Also reached after a comma, which is why a trailing comma as in `{"a":1,}` is refused.
      if (at_ >= text_.size() || text_[at_] != '"') return error("expected a key");
      std::string key;
      TRY(parse_string(key));
      skip_space();
      if (!take(':')) return error("expected ':'");
      JsonValue item;
      TRY(parse_value(item, depth + 1));
      // Key and item are added together, and only once both have parsed, because `find` pairs them
      // by index.
      value.keys_.push_back(std::move(key));
      value.items_.push_back(std::move(item));
      skip_space();
      if (take('}')) return {};
      if (!take(',')) return error("expected ',' or '}'");
    }
  }

  TextResult<void> parse_array(JsonValue& value, size_t depth) {
    value.type_ = JsonValue::Type::Array;
    ++at_;
    skip_space();
    if (take(']')) return {};
    while (true) {
      JsonValue item;
      TRY(parse_value(item, depth + 1));
      value.items_.push_back(std::move(item));
      skip_space();
      if (take(']')) return {};
      if (!take(',')) return error("expected ',' or ']'");
    }
  }

  TextResult<uint32_t> parse_hex4() {
    if (at_ + 4 > text_.size()) return error("unexpected end of input");
    uint32_t unit = 0;
    const auto [end, failure] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, unit, 16);
    // The end check demands that all four characters are hex digits: `12G4` stops after two. It
    // also keeps an escape cut short by the closing quote from reading past it.
    if (failure != std::errc() || end != text_.data() + at_ + 4) return error("invalid \\u escape");
    at_ += 4;
    return unit;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate; the caller replaces those first. For
  // example, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
  static void append_utf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
      out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      out += static_cast<char>(0xC0 | (code_point >> 6));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      out += static_cast<char>(0xE0 | (code_point >> 12));
      out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code_point >> 18));
      out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
  }

  TextResult<void> parse_string(std::string& out) {
    ++at_;
    // The decoded text is never longer than its source, so the buffer is allocated once and never copied.
    const size_t closing = find_closing_quote();
    if (closing == std::string_view::npos) return error("unterminated string");
    // Growing the buffer would free an older one with part of the text still in it, out of reach
    // of `wipe`.
    out.reserve(closing - at_);
    while (at_ < closing) {
      const char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) return error("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      // Can't run off the text: the search for the closing quote skipped the character after each
      // backslash, so one stands before `closing`.
      const char escape = text_[at_++];
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t unit = TRY(parse_hex4());
          if (unit >= 0xD800 && unit < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            const uint32_t low = TRY(parse_hex4());
            if (low >= 0xDC00 && low < 0xE000) {
              // Each half carries 10 bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
              // 0x1F600.
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The second escape is already consumed, so both are answered here: the lone high
              // half becomes U+FFFD, and the second unit follows as itself, or as U+FFFD when it
              // is a surrogate too.
              append_utf8(out, 0xFFFD);
              unit = low >= 0xD800 && low < 0xE000 ? 0xFFFD : low;
            }
          } else if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD;  // an unpaired surrogate
          }
          append_utf8(out, unit);
          break;
        }
        default: return error("invalid escape");
      }
    }
    // The cursor stands on the closing quote here; step over it.
    ++at_;
    return {};
  }

  size_t find_closing_quote() const {
    for (size_t i = at_; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        // Skips the escaped character, so neither `\"` ends the string nor does the second
        // backslash of `\\` escape the quote after it.
        ++i;
      } else if (text_[i] == '"') {
        return i;
      }
    }
    return std::string_view::npos;
  }

  TextResult<void> parse_number(JsonValue& value) {
    const size_t start = at_;
    const bool negative = take('-');
    // A leading zero stands alone: in `01` the number ends after the 0, and the caller refuses the
    // 1.
    if (take('0')) {
    } else if (at_ < text_.size() && text_[at_] >= '1' && text_[at_] <= '9') {
      skip_digits();
    } else {
      return error("invalid value");
    }
    bool integral = true;
    if (take('.')) {
      integral = false;
      if (skip_digits() == 0) return error("invalid number");
    }
    if (take('e') || take('E')) {
      integral = false;
      if (!take('+')) take('-');
      if (skip_digits() == 0) return error("invalid number");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    // The sign picks the type, so `-0` is Signed and `0` is Unsigned.
    if (integral && !negative) {
      value.type_ = JsonValue::Type::Unsigned;
      if (std::from_chars(first, last, value.unsigned_).ec == std::errc()) return {};
    } else if (integral) {
      value.type_ = JsonValue::Type::Signed;
      if (std::from_chars(first, last, value.signed_).ec == std::errc()) return {};
    }
    // Fractions and exponents land here, and so do integers too large for 64 bits:
    // 18446744073709551616 becomes a Double and loses exactness. A number beyond the range of a
    // double, such as 1e999, is an error.
    value.type_ = JsonValue::Type::Double;
    if (std::from_chars(first, last, value.double_).ec == std::errc()) return {};
    return error("number out of range");
  }

  size_t skip_digits() {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - start;
  }

  std::string_view text_;
  size_t at_ = 0;
};

TextResult<JsonValue> JsonValue::parse(std::string_view text) { return JsonParser(text).parse_document(); }

const JsonValue* JsonValue::find(std::string_view key) const {
  if (type_ != Type::Object) return nullptr;
  // Searching from the back makes the last of repeated keys win: in `{"a":1,"a":2}` the answer is
  // 2. The pointer refers into this value's own items and lasts no longer than they do.
  for (size_t i = keys_.size(); i-- > 0;)
    if (keys_[i] == key) return &items_[i];
  return nullptr;
}

// Casting const away is sound because this overload is called on a non-const value.
JsonValue* JsonValue::find(std::string_view key) { return const_cast<JsonValue*>(std::as_const(*this).find(key)); }

std::string JsonValue::describe() const {
  switch (type_) {
    case Type::Null: return "null";
    case Type::Boolean: return fmt::format("the boolean {}", boolean_);
    case Type::Unsigned: return fmt::format("the integer {}", unsigned_);
    case Type::Signed: return fmt::format("the integer {}", signed_);
    case Type::Double: return fmt::format("the number {}", double_);
    case Type::String: return "a string";
    case Type::Array: return "an array";
    case Type::Object: return "an object";
  }
  return "a value";
}

// Zeroes this value's own string; child items do the same in their own destructors, but keys are
// zeroed only by `wipe`.
JsonValue::~JsonValue() { secure_zero(string_); }

// Works down the whole tree but leaves numbers, booleans and the structure in place.
void JsonValue::wipe() {
  secure_zero(string_);
  for (auto& key : keys_) secure_zero(key);
  for (auto& item : items_) item.wipe();
}

}  // namespace brackwen
