#include "brackwen-core/volume/name_rule.h"

#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

// Compared text and compared bytes never meet: each is marked as what it is.
constexpr char kFoldedText = 't';
constexpr char kBytes = 'b';

}  // namespace

std::string NameRule::folded(std::string_view name) const {
  if (!hashes_names_) return std::string(name);
  std::string folded;
  if (!is_valid_utf8(name)) {
    folded.reserve(name.size() + 1);
    folded += kBytes;
    folded += name;
    return folded;
  }
  const std::u32string points = decomposed_code_points(name, ignores_case_);
  folded.reserve(1 + points.size() * sizeof(char32_t));
  folded += kFoldedText;
  for (const char32_t point : points) {
    for (size_t shift = 0; shift < 32; shift += 8) folded += static_cast<char>((point >> shift) & 0xff);
  }
  return folded;
}

}  // namespace brackwen
