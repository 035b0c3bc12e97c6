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

/// What every connection of one drive shares.
struct ConnectionContext {
  DriveBackend backend;
  bool require_auth = false;
  Sha256Digest credentials{};
};

/// Reads one request, checks and answers it. The caller closes the connection.
void dav_handle_connection(const Connection& connection, const ConnectionContext& context);

}  // namespace brackwen
