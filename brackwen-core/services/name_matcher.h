#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brackwen-core/services/search.h"

namespace re2 {
class RE2;
}

namespace brackwen {

/// The tests of a search that need nothing but the name: the query and the extension. A plain query ignores case; a
/// pattern does not, unless it says so.
class NameMatcher {
 public:
  /// Fails with "Invalid regex: ..." for a pattern that is malformed or too large.
  static TextResult<NameMatcher> create(const SearchOptions& options);

  bool matches(std::string_view name) const;

 private:
  NameMatcher() = default;

  std::string lower_query_;
  std::shared_ptr<const re2::RE2> pattern_;
  std::optional<std::string> lower_extension_;
};

/// The text behind the last '.'; absent when there is no '.'.
std::optional<std::string_view> extension_of(std::string_view name);

}  // namespace brackwen
