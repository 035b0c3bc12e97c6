#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brackwen {

/// The public record of a running drive. It never holds the password.
struct DriveInfo {
  std::string id;
  uint64_t volume_index = 0;
  std::string volume_name;
  std::optional<std::string> snapshot_name;
  uint16_t port = 0;
  std::string url;
  std::string username;
  bool require_auth = false;

  // Hints for the user to type; we never run them.
  std::string windows_cmd;
  std::string linux_cmd;
  std::string macos_cmd;
};

/// Asked under the drive registry's lock just before a drive starts: false once the source that it would serve has been
/// closed or replaced. It must take no lock. An empty one is always true.
using SourceStillOpen = std::function<bool()>;

struct DriveStartResult {
  DriveInfo info;
  std::string token;  ///< The drive's password, which it has even when it does not ask for it.
};

}  // namespace brackwen
