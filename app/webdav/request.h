#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "brackwen-base/sha256.h"
#include "brackwen-platform/socket.h"

namespace brackwen {

/// What we keep of a request. Header values are trimmed; a later header replaces an earlier one of the same name,
/// except that the lines of a header that is a list are joined as one list.
struct DavRequest {
  std::string method;  ///< Upper case.
  std::string target;  ///< In origin form ("/path?query"): a target in absolute form leaves its path here.
  /// Of a target in absolute form ("http://host/path"), which names the host in place of the Host line.
  std::optional<std::string> target_authority;
  bool malformed_target = false;  ///< An absolute form that names no usable host.
  std::optional<std::string> host;
  size_t host_lines = 0;  ///< More than one makes the request malformed, whatever they say.
  std::string depth = "1";
  std::optional<std::string> range;
  std::optional<std::string> if_match;
  std::optional<std::string> if_none_match;
  std::optional<std::string> if_modified_since;
  std::optional<std::string> if_unmodified_since;
  std::optional<std::string> if_range;
  std::optional<std::string> origin;
  std::optional<std::string> authorization;
  std::optional<std::string> content_length;     ///< Its lines joined.
  std::optional<std::string> transfer_encoding;  ///< Its lines joined.
  bool http_1_0 = false;                         ///< Such a client knows no chunked body, and need not name the host.
};

/// An answer that ends a request before anything is served.
struct Refusal {
  std::string_view status;
  std::string_view body;
  bool asks_for_credentials = false;
  bool ends_at_once = false;  ///< The client is not waited for once answered.
};

/// The stream ended, or the request line was not a request: the connection closes without an answer.
struct NoRequest {};

/// Lines of at most 8192 bytes, line feed included, from a connection, all of them by one deadline.
class LineReader {
 public:
  static constexpr size_t kMaxLine = 8192;

  /// Past `deadline`, every read is `Late`: a client that trickles its bytes must not hold its connection for long.
  LineReader(const Connection& connection, std::chrono::steady_clock::time_point deadline)
      : connection_(connection), deadline_(deadline) {}

  enum class Status { Line, End, TooLong, Late };
  struct Result {
    Status status;
    std::string line;  ///< Valid UTF-8, with its CR and LF.
  };

  /// A receive failure counts as too long: the client has stalled either way.
  Result read_line();

 private:
  const Connection& connection_;
  std::chrono::steady_clock::time_point deadline_;
  std::array<uint8_t, kMaxLine> buffer_{};
  size_t start_ = 0;
  size_t end_ = 0;
};

/// Reads the request line and at most 64 header lines; the body is left unread. A head that is not whole by the
/// reader's deadline is refused with 408.
std::variant<DavRequest, Refusal, NoRequest> read_request_head(LineReader& reader);

/// The framing, Host, Origin and authentication checks, which every method passes first. Malformed, 400: several Host
/// lines, or none past HTTP/1.0; Content-Length values that disagree or are no length, or one beside Transfer-Encoding;
/// a Transfer-Encoding whose last coding is not chunked; an absolute target that names no host. A target in absolute
/// form is checked by the host that it names, the Host line then being ignored (RFC 9112, 3.2.2).
std::optional<Refusal> check_request(const DavRequest& request, bool require_auth, const Sha256Digest& credentials);

/// 127.0.0.1, localhost or [::1], with any port.
bool is_allowed_host(std::string_view host);

/// "null", or http or https with an allowed host.
bool is_allowed_origin(std::string_view origin);

/// "%" and two hexadecimal digits become that byte; anything else stays as it is. The bytes need not be UTF-8: a host
/// name that is none is asked for by its own bytes.
std::string percent_decode_path(std::string_view path);

/// The target without its query, decoded and normalised.
std::string request_path(std::string_view target);

}  // namespace brackwen
