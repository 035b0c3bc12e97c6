#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "brackwen-core/apfs_error.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// The host path of a volume entry's name inside `folder`, with '_' for the characters that Windows forbids. A name
/// that could lead out of the folder on any host is `UnsafePath`.
Result<HostPath> safe_join(const HostPath& folder, std::string_view name);

/// The names that an export has given out in one host folder.
class ExportNames {
 public:
  /// Whether the host might take the target for one given out before, with which it differs at most in letter case.
  bool resembles_earlier(const HostPath& target) const;

  /// The target, or a numbered variant of it when it would land on an entry given out before. An earlier entry that it
  /// resembles must be on the host by now, since only the host knows whether it ignores case.
  HostPath claim(const HostPath& target);

 private:
  bool is_taken(const HostPath& target) const;

  std::unordered_set<std::string> names_;
  std::unordered_map<std::string, std::string> first_by_lower_name_;
  size_t last_number_ = 1;
};

}  // namespace brackwen
