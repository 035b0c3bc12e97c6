#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brackwen-core/records.h"
#include "brackwen-core/volume/entry.h"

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

struct SearchResults {
  std::vector<EntryRecord> entries;
  std::vector<std::string> warnings;  ///< What the walk could not read, and where the depth limit stopped it.
};

}  // namespace brackwen
