/*
 * Tests a name against a search's extension and then its query, both prepared once for the whole
 * search. A regex may match anywhere in the name; a plain query is looked for with both sides in
 * lower case.
 */
#include "brackwen-core/services/name_matcher.h"

#include <re2/re2.h>

#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

// One budget covers the compiled program and the automaton's cache.
constexpr int64_t kMaxPatternMemory = 2 * kMiB;

}  // namespace

TextResult<NameMatcher> NameMatcher::create(const SearchOptions& options) {
  NameMatcher matcher;
  // An empty regex query leaves no pattern, so `matches` falls back to the empty plain query,
  // which accepts every name.
  if (options.use_regex && !options.query.empty()) {
    RE2::Options limits;
    limits.set_max_mem(kMaxPatternMemory);
    limits.set_log_errors(false);
    matcher.pattern_ = std::make_shared<const RE2>(options.query, limits);
    if (!matcher.pattern_->ok()) return fail("Invalid regex: {}", utf8_lossy(matcher.pattern_->error()));
  }
  matcher.lower_query_ = to_lower(options.query);
  if (options.extension) {
    const std::string_view extension = *options.extension;
    // '.jpg' and 'jpg' both give 'jpg'. For dots alone the search returns npos, which the minimum
    // turns into the size, so that `substr` stays in range.
    matcher.lower_extension_ = to_lower(extension.substr(std::min(extension.find_first_not_of('.'), extension.size())));
  }
  return matcher;
}

bool NameMatcher::matches(std::string_view name) const {
  if (lower_extension_) {
    const auto extension = extension_of(name);
    if (!extension || !equals_ignore_ascii_case(*extension, *lower_extension_)) return false;
  }
  if (pattern_) return RE2::PartialMatch({name.data(), name.size()}, *pattern_);
  return lower_query_.empty() || to_lower(name).find(lower_query_) != std::string::npos;
}

std::optional<std::string_view> extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace brackwen
