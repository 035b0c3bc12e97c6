#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "brackwen-core/apfs_error.h"

namespace brackwen {

/// APFS has no hard links to folders, so a walk that meets a folder twice has found damage. Entering it again could
/// cost exponential time.
class VisitedFolders {
 public:
  Result<void> enter(uint64_t oid, std::string_view path) {
    if (!oids_.insert(oid).second) return invalid_structure("Directory cycle at {} (inode {})", path, oid);
    return {};
  }

 private:
  std::unordered_set<uint64_t> oids_;
};

}  // namespace brackwen
