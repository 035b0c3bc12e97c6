#include "dav_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace brackwen::test {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

/// The chunks of a chunked body, joined; none when the last chunk is missing.
std::optional<std::string> join_chunks(std::string_view chunks) {
  std::string body;
  while (true) {
    const size_t line_end = chunks.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    size_t size = 0;
    const auto [end, error] = std::from_chars(chunks.data(), chunks.data() + line_end, size, 16);
    // Each round needs the size line, its CRLF, the data and the data's CRLF. For
    // "5\r\nhello\r\n0\r\n\r\n" the first round takes 1+2+5+2 = 10 characters, and the remaining 5
    // are exactly the closing zero chunk.
    if (error != std::errc() || chunks.size() < line_end + 2 + size + 2) return std::nullopt;
    if (size == 0) return body;
    body.append(chunks.substr(line_end + 2, size));
    chunks.remove_prefix(line_end + 2 + size + 2);
  }
}

}  // namespace

RawClient::RawClient(uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const sockaddr_in address = loopback(port);
  // The destructor does not run when a constructor throws, so the failure path has to close the
  // socket itself.
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

RawClient::~RawClient() { ::close(socket_); }

void RawClient::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would by default end the test process.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

// Makes a single read, so the result may be just part of an answer. A timeout, an error and a
// closed connection all give an empty string.
std::string RawClient::receive_some(std::chrono::milliseconds timeout) const {
  pollfd waiting{.fd = socket_, .events = POLLIN, .revents = 0};
  if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return "";
  char buffer[65536];
  const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

std::string RawClient::receive_all(std::chrono::milliseconds timeout) const {
  std::string received;
  // One deadline covers all reads, so a peer that trickles bytes cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[65536];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{.fd = socket_, .events = POLLIN, .revents = 0};
    // The check on the time left must precede poll, which takes a negative timeout as waiting
    // forever.
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<size_t>(got));
  }
  return received;
}

HttpAnswer parse_answer(std::string_view raw) {
  HttpAnswer answer;
  const size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return answer;
  // Keeps the CRLF of the last header line, so every line in the loop ends in one and can be
  // removed as its size plus 2.
  std::string_view head = raw.substr(0, head_end + 2);
  answer.body = std::string(raw.substr(head_end + 4));
  bool first = true;
  while (!head.empty()) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    head.remove_prefix(line.size() + 2);
    if (first) {
      // "HTTP/1.1 200 OK" gives "200 OK".
      answer.status = std::string(line.substr(line.find(' ') + 1));
      first = false;
      continue;
    }
    answer.header_lines.emplace_back(line);
    std::string name(line.substr(0, line.find(':')));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Skips the colon and one space: "ETag: x" is stored as "x" under "etag". A repeated header
    // keeps its last value here, while header_lines holds every occurrence.
    answer.headers[name] = std::string(line.substr(line.find(':') + 2));
  }
  if (const auto coding = answer.headers.find("transfer-encoding");
      coding != answer.headers.end() && coding->second == "chunked") {
    const auto joined = join_chunks(answer.body);
    answer.whole = joined.has_value();
    // If joining fails, the body stays as received, chunk framing included.
    if (joined) answer.body = *joined;
  }
  return answer;
}

HttpAnswer ask(uint16_t port, std::string_view method, std::string_view target, const std::vector<std::string>& headers,
               std::string_view body) {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  const RawClient client(port);
  client.send(request);
  // The request does not ask for the connection to be closed, so a server that keeps it open makes
  // this wait for the full default timeout.
  return parse_answer(client.receive_all());
}

bool accepts_connections(uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return connected;
}

uint16_t free_port() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  // getsockname overwrites the zero port in address with the one the kernel chose at bind.
  const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(socket);
  // Port 0 would let the drive pick one, and the test would not know which.
  if (!bound) throw std::runtime_error("no free port: errno " + std::to_string(errno));
  return ntohs(address.sin_port);
}

}  // namespace brackwen::test
