#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The client side of the tests, written on the system's sockets directly so that it shares nothing with the server.

namespace brackwen::test {

/// A connection to 127.0.0.1 that closes when it goes.
class RawClient {
 public:
  explicit RawClient(uint16_t port);
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient();

  void send(std::string_view bytes) const;
  /// What has arrived once anything has, waiting up to `timeout`.
  std::string receive_some(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  /// Everything until the server closes, or until `timeout`.
  std::string receive_all(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  int socket_ = -1;
};

struct HttpAnswer {
  std::string status;                          ///< "404 Not Found"
  std::map<std::string, std::string> headers;  ///< Names in lower case.
  std::vector<std::string> header_lines;       ///< As sent, in order.
  std::string body;                            ///< With its chunks joined, when it came in chunks.
  bool whole = true;                           ///< False when a chunked body lacks its last chunk.
};

HttpAnswer parse_answer(std::string_view raw);

/// One request with the given extra header lines ("Name: value"); the body, when there is one, follows them.
HttpAnswer ask(uint16_t port, std::string_view method, std::string_view target,
               const std::vector<std::string>& headers = {}, std::string_view body = "");

/// Whether anything listens on the port.
bool accepts_connections(uint16_t port);

/// A port that nothing listens on now.
uint16_t free_port();

}  // namespace brackwen::test
