#pragma once

#include <string>
#include <string_view>

// Text is UTF-8 everywhere. Nothing here depends on the locale.

namespace brackwen {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_ascii(std::string_view text);
bool is_valid_utf8(std::string_view bytes);

/// The bytes as text, with U+FFFD in place of each maximal invalid sequence.
std::string utf8_lossy(std::string_view bytes);

/// The code units as text, with U+FFFD in place of each unpaired surrogate.
std::string utf16_lossy(std::u16string_view units);

/// Removes the first character from `text`, which must not be empty, and returns it; U+FFFD for an invalid sequence.
char32_t take_code_point(std::string_view& text);

/// The full Unicode lower-case form.
std::string to_lower(std::string_view text);

/// The canonical decomposition (NFD) of the text as code points, of its full case folding when `fold_case` is set.
/// Invalid sequences become U+FFFD.
std::u32string decomposed_code_points(std::string_view text, bool fold_case);

constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

/// Whether every character of the text is one that our Unicode tables assign.
bool knows_every_character(std::string_view text);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

/// Without the characters that have the White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace brackwen
