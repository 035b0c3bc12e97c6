#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "app/webdav/backend.h"
#include "brackwen-base/sha256.h"
#include "brackwen-platform/socket.h"

namespace brackwen {

using HeaderList = std::vector<std::pair<std::string_view, std::string_view>>;

/// The status line, Content-Length, the fixed security headers and "Connection: close", then `headers` and the body.
/// For HEAD, `content_length` stands in for the body's length and no body is sent.
HostResult<void> dav_send_response(const Connection& connection, std::string_view status, const HeaderList& headers,
                                   std::string_view body, std::optional<uint64_t> content_length = std::nullopt);

/// How long a client may take. A slot can still be held as long as an answer takes to send to a client that reads just
/// often enough; nothing else keeps it.
struct ConnectionLimits {
  Milliseconds head_deadline{10'000};  ///< From the accept until the whole request head has arrived.
  Milliseconds send_timeout{30'000};   ///< The longest that a send may go without progress.
};

/// What every connection of one drive shares.
struct ConnectionContext {
  DriveBackend backend;
  bool require_auth = false;
  Sha256Digest credentials{};
  ConnectionLimits limits;
};

/// Reads one request, checks and answers it. The caller closes the connection within the limits answered: a client too
/// slow to send its request is not waited for again.
DrainLimits dav_handle_connection(const Connection& connection, const ConnectionContext& context);

}  // namespace brackwen
