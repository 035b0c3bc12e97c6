#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/webdav/backend.h"
#include "app/webdav/connection.h"
#include "app/webdav/drive_info.h"
#include "brackwen-base/result.h"
#include "brackwen-platform/named_thread.h"
#include "brackwen-platform/socket.h"

namespace brackwen {

/// At most this many connections of one drive are served at a time; the next one is answered 503.
constexpr size_t kMaxDriveConnections = 32;

struct LiveConnections;

/// One running drive: a listening socket on 127.0.0.1, its server thread and a thread per connection.
class DriveServer {
 public:
  /// Binds the port (0 for any free one), makes the credentials and starts serving.
  static TextResult<std::unique_ptr<DriveServer>> launch(DriveBackend backend, uint64_t volume_index,
                                                         std::string volume_name, std::optional<std::string> snapshot,
                                                         uint16_t port, bool require_auth,
                                                         const ConnectionLimits& limits);

  DriveServer(const DriveServer&) = delete;
  DriveServer& operator=(const DriveServer&) = delete;
  /// Shuts down first.
  ~DriveServer();

  const DriveInfo& info() const { return info_; }
  const std::string& password() const { return password_; }

  /// The connections being served now.
  size_t live_connections() const;

  /// Stops accepting, cuts the connections being served and frees the port, without waiting for them to end. The
  /// password is wiped. May be called again.
  void shutdown();

 private:
  DriveServer() = default;

  DriveInfo info_;
  std::string password_;
  std::atomic<bool> stop_{false};
  std::unique_ptr<Listener> listener_;
  std::shared_ptr<LiveConnections> connections_;
  NamedThread thread_;
};

}  // namespace brackwen
