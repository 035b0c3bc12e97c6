#include "brackwen-base/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "brackwen-base/bytes.h"

namespace brackwen {
namespace {

struct Decoded {
  UChar32 code_point;  ///< Negative for an invalid sequence.
  size_t length;
};

Decoded decode_first(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto available = static_cast<int32_t>(std::min<size_t>(text.size(), U8_MAX_LENGTH));
  int32_t length = 0;
  UChar32 code_point = 0;
  U8_NEXT(bytes, length, available, code_point);
  return {code_point, static_cast<size_t>(length)};
}

size_t valid_prefix_length(std::string_view bytes) {
  if (is_ascii(bytes)) return bytes.size();
  size_t position = 0;
  while (position < bytes.size()) {
    const Decoded next = decode_first(bytes.substr(position));
    if (next.code_point < 0) break;
    position += next.length;
  }
  return position;
}

}  // namespace

bool is_ascii(std::string_view text) {
  return !any_word(bytes_of(text), 0, [](uint64_t word) { return (word & 0x8080'8080'8080'8080) != 0; });
}

bool is_valid_utf8(std::string_view bytes) { return valid_prefix_length(bytes) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string text(bytes.substr(0, valid_prefix_length(bytes)));
  for (bytes.remove_prefix(text.size()); !bytes.empty();) {
    const Decoded next = decode_first(bytes);
    text += next.code_point < 0 ? kReplacementCharacter : bytes.substr(0, next.length);
    bytes.remove_prefix(next.length);
  }
  return text;
}

std::string utf16_lossy(std::u16string_view units) {
  std::string text;
  icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(text);
  return text;
}

char32_t take_code_point(std::string_view& text) {
  const Decoded next = decode_first(text);
  text.remove_prefix(next.length);
  return next.code_point < 0 ? U'\uFFFD' : static_cast<char32_t>(next.code_point);
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string lower(text);
    for (char& c : lower) c = to_ascii_lower(c);
    return lower;
  }
  std::string lower;
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower(/*locale=*/"", /*options=*/0, text, sink, /*edits=*/nullptr, status);
  return U_SUCCESS(status) ? lower : std::string(text);
}

std::u32string decomposed_code_points(std::string_view text, bool fold_case) {
  std::u32string points;
  if (is_ascii(text)) {
    for (const char c : text) points.push_back(static_cast<unsigned char>(fold_case ? to_ascii_lower(c) : c));
    return points;
  }
  icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (fold_case) units.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) units = nfd->normalize(units, status);
  for (int32_t i = 0; i < units.length(); i = units.moveIndex32(i, 1))
    points.push_back(static_cast<char32_t>(units.char32At(i)));
  return points;
}

bool knows_every_character(std::string_view text) {
  if (is_ascii(text)) return true;
  while (!text.empty()) {
    if (!u_isdefined(static_cast<UChar32>(take_code_point(text)))) return false;
  }
  return true;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return to_ascii_lower(x) == to_ascii_lower(y); });
}

std::string_view trim_white_space(std::string_view text) {
  size_t first = text.size();
  size_t end = text.size();
  for (std::string_view rest = text; !rest.empty();) {
    const size_t position = text.size() - rest.size();
    if (u_isUWhiteSpace(static_cast<UChar32>(take_code_point(rest)))) continue;
    first = std::min(first, position);
    end = text.size() - rest.size();
  }
  return text.substr(first, end - first);
}

}  // namespace brackwen
