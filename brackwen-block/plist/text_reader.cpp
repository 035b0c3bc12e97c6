/*
 * Parses the old text form of property lists by recursive descent over a shrinking view of the
 * input. read_value chooses by the first character and calls itself through read_dictionary and
 * read_array, while take skips blanks and comments before each token. The first error ends the
 * parse and names its byte position.
 */
#include "brackwen-block/plist/text_reader.h"

#include <charconv>

namespace brackwen {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kDelimiters = " \t\r\n{}()<>=;,\"";

class TextReader {
 public:
  explicit TextReader(std::string_view text) : size_(text.size()), rest_(text) {}

  TextResult<PlistValue> read_document() {
    PlistValue root = TRY(read_value(0));
    skip_blanks();
    if (!rest_.empty()) return expected("the end");
    return root;
  }

 private:
  Failure<std::string> expected(std::string_view what) const {
    // What has been consumed gives the position: with 40 of 100 bytes left, the error is at byte
    // 60.
    return fail("expected {} at byte {}", what, size_ - rest_.size());
  }

  /// Removes everything up to and including `terminator`; all that is left when there is none.
  bool skip_past(std::string_view terminator) {
    const size_t at = rest_.find(terminator);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + terminator.size());
    return at != std::string_view::npos;
  }

  void skip_blanks() {
    while (true) {
      // When only blanks remain, the search returns npos, and the minimum turns that into the
      // whole rest. The loop repeats because blanks and comments can alternate; an unclosed
      // comment uses up the input.
      rest_.remove_prefix(std::min(rest_.find_first_not_of(kBlanks), rest_.size()));
      if (!rest_.starts_with("//") && !rest_.starts_with("/*")) return;
      skip_past(rest_[1] == '/' ? "\n" : "*/");
    }
  }

  // Blanks are skipped even when the character does not match, so after a failed take the rest
  // starts at the next token. read_value, read_string and read_array rely on this when they look
  // at rest_ directly.
  bool take(char c) {
    skip_blanks();
    if (!rest_.starts_with(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  TextResult<PlistValue> read_value(size_t depth) {
    // The depth limit bounds the recursion, and values_ counts over the whole document, not per
    // container.
    if (depth > kMaxPlistDepth || ++values_ > kMaxPlistValues) return expected("fewer or less deeply nested values");
    if (take('{')) return read_dictionary(depth);
    if (take('(')) return read_array(depth);
    // Data between angle brackets is skipped without being decoded and gives a value that holds
    // nothing.
    if (take('<')) {
      if (!skip_past(">")) return expected("'>'");
      return PlistValue{};
    }

    // This must be noted before read_string removes the quote. Unquoted 42 becomes a number, while
    // "42" in quotes, 42x, -1 and numbers too large for 64 bits stay strings.
    const bool quoted = rest_.starts_with('"');
    std::string text = TRY(read_string());
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!quoted && error == std::errc() && end == text.data() + text.size()) return PlistValue{number};
    return PlistValue{std::move(text)};
  }

  TextResult<std::string> read_string() {
    if (!take('"')) {
      // A slash is no delimiter, so a word such as a/b stays whole.
      const std::string word(rest_.substr(0, rest_.find_first_of(kDelimiters)));
      if (word.empty()) return expected("a value");
      rest_.remove_prefix(word.size());
      return word;
    }
    std::string text;
    for (; !rest_.starts_with('"'); rest_.remove_prefix(1)) {
      // The character after a backslash is copied as it stands, so an escaped quote does not end
      // the string. The empty check that follows also covers input that ends right after the
      // backslash.
      if (rest_.starts_with('\\')) rest_.remove_prefix(1);
      if (rest_.empty()) return expected("a closing quote");
      text += rest_.front();
    }
    rest_.remove_prefix(1);
    return text;
  }

  TextResult<PlistValue> read_dictionary(size_t depth) {
    PlistValue::Dictionary dictionary;
    while (!take('}')) {
      std::string key = TRY(read_string());
      if (!take('=')) return expected("'='");
      PlistValue value = TRY(read_value(depth + 1));
      // The semicolon is required after the last member too. Repeated keys are all kept, in the
      // order of the text.
      if (!take(';')) return expected("';'");
      dictionary.push_back({std::move(key), std::move(value)});
    }
    return PlistValue{std::move(dictionary)};
  }

  TextResult<PlistValue> read_array(size_t depth) {
    PlistValue::Array array;
    while (!take(')')) {
      array.push_back(TRY(read_value(depth + 1)));
      // A comma before the closing bracket is accepted, so (1, 2,) has two items. The bracket is
      // only looked at here and is consumed by the loop condition.
      if (!take(',') && !rest_.starts_with(')')) return expected("',' or ')'");
    }
    return PlistValue{std::move(array)};
  }

  size_t size_;
  // A view into the caller's text, which must outlive the reader.
  std::string_view rest_;
  size_t values_ = 0;
};

}  // namespace

TextResult<PlistValue> parse_text_plist(std::string_view text) { return TextReader(text).read_document(); }

}  // namespace brackwen
