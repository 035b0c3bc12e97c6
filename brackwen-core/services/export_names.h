#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "brackwen-core/apfs_error.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// Which names a host's folders can store.
enum class HostNameRules {
  Posix,    ///< Anything but '/' and NUL.
  Windows,  ///< No separators, no drive prefix, none of `"*:<>?|`.
};

#ifdef _WIN32
inline constexpr HostNameRules kThisHostNameRules = HostNameRules::Windows;
#else
inline constexpr HostNameRules kThisHostNameRules = HostNameRules::Posix;
#endif

/// The name under which the host stores a volume entry's name: the same, but for each character that the host cannot
/// store, which becomes '_'. A name that could lead out of the folder is `UnsafePath`.
Result<std::string> host_name(std::string_view name, HostNameRules rules = kThisHostNameRules);

/// `folder` / `host_name(name)`.
Result<HostPath> safe_join(const HostPath& folder, std::string_view name, HostNameRules rules = kThisHostNameRules);

/// The warning for an entry that is not stored under its own name, or nothing when it is.
std::optional<std::string> rename_warning(std::string_view name, const HostPath& stored, bool was_taken);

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
