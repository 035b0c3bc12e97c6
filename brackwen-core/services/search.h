#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brackwen-core/records.h"

namespace brackwen {

struct SearchOptions {
  std::optional<uint64_t> min_size;
  std::optional<uint64_t> max_size;
  std::string query;  ///< Empty matches every name.
  std::optional<std::string> extension;
  size_t limit = 0;  ///< 0 asks for the default.
  bool use_regex = false;
  std::optional<EntryKind> kind;
};

}  // namespace brackwen
