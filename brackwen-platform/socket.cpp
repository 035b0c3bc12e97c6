/*
 * Provides TCP connections over the IPv4 loopback address, for clients and servers.
 * Listener::accept is the server's one loop: it polls the listening socket, an eventfd that
 * interrupt sets, and the connections handed to Listener::close_gracefully, whose remaining input
 * it drops. Those connections therefore make progress only while accept runs. They are kept in
 * closing_ without a lock, so accept and close_gracefully must not run at the same time, whereas
 * interrupt touches only the eventfd.
 */
#include "brackwen-platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxClosing = 64;
constexpr size_t kDrainBufferSize = 16 * kKiB;

sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

const sockaddr* as_generic(const sockaddr_in& address) { return reinterpret_cast<const sockaddr*>(&address); }

// A negative time-out would make poll wait for ever, so it becomes 0.
int poll_timeout(Milliseconds wait) {
  return static_cast<int>(std::clamp<Milliseconds::rep>(wait.count(), 0, std::numeric_limits<int>::max()));
}

// Rounds up, since 0.4 ms rounded down to 0 would make the callers' poll return at once, before
// the deadline.
Milliseconds until(Clock::time_point deadline) {
  return std::max(Milliseconds(0), std::chrono::ceil<Milliseconds>(deadline - Clock::now()));
}

// 1500 ms becomes 1 s and 500000 µs. Zero stays zero, which the socket time-out options take as no
// limit.
timeval timeval_of(Milliseconds duration) {
  return {.tv_sec = static_cast<time_t>(duration.count() / 1000),
          .tv_usec = static_cast<suseconds_t>(duration.count() % 1000 * 1000)};
}

HostResult<void> set_option(int socket, int level, int name, const void* value, socklen_t size) {
  TRY(system_call([&] { return ::setsockopt(socket, level, name, value, size); }));
  return {};
}

enum class DrainState { MoreToCome, Finished };

/// Reads and drops what has arrived, without waiting. Finished at the end of the stream, on an error, or once
/// `bytes_left` is spent.
DrainState drain_available(int socket, size_t& bytes_left) {
  std::array<uint8_t, kDrainBufferSize> buffer{};
  while (true) {
    const ssize_t got = ::recv(socket, buffer.data(), std::min(buffer.size(), bytes_left), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return DrainState::MoreToCome;
    // This return leaves bytes_left as it was, so callers must stop on Finished and not wait for
    // the count to reach 0. With 20000 bytes left, a full first read leaves 3616, and a second
    // read of 3616 finishes.
    if (got <= 0 || static_cast<size_t>(got) >= bytes_left) return DrainState::Finished;
    bytes_left -= static_cast<size_t>(got);
  }
}

}  // namespace

HostResult<Connection> Connection::connect_loopback(uint16_t port, Milliseconds timeout) {
  // Non-blocking only while connecting, so that poll can apply the time-out; the flag is cleared
  // again before the connection is returned.
  Descriptor socket(TRY(system_call([] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); })));
  const sockaddr_in address = loopback_address(port);
  if (::connect(socket.get(), as_generic(address), sizeof address) != 0) {
    // An interrupted connect goes on in the background just like one in progress, so both are
    // waited for instead of being started again.
    if (errno != EINPROGRESS && errno != EINTR) return fail(HostError::last());
    pollfd waiting{.fd = socket.get(), .events = POLLOUT, .revents = 0};
    const int ready = TRY(system_call([&] { return ::poll(&waiting, 1, poll_timeout(timeout)); }));
    if (ready == 0) return fail(HostError(std::errc::timed_out));
    // Writable only means that the attempt is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t size = sizeof error;
    TRY(system_call([&] { return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size); }));
    if (error != 0) return fail(HostError(static_cast<std::errc>(error)));
  }
  const int flags = TRY(system_call([&] { return ::fcntl(socket.get(), F_GETFL); }));
  TRY(system_call([&] { return ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK); }));
  return Connection(std::move(socket));
}

HostResult<void> Connection::set_timeouts(Milliseconds receive, Milliseconds send) {
  const timeval receive_time = timeval_of(receive);
  const timeval send_time = timeval_of(send);
  TRY(set_option(descriptor_.get(), SOL_SOCKET, SO_RCVTIMEO, &receive_time, sizeof receive_time));
  TRY(set_option(descriptor_.get(), SOL_SOCKET, SO_SNDTIMEO, &send_time, sizeof send_time));
  // Kept here as well because send_all sends with MSG_DONTWAIT, to which SO_SNDTIMEO does not
  // apply.
  send_timeout_ = send;
  return {};
}

HostResult<size_t> Connection::receive(MutableByteView buffer) const {
  // A result of 0 for a non-empty buffer means that the other side has finished sending.
  const ssize_t got = TRY(system_call([&] { return ::recv(descriptor_.get(), buffer.data(), buffer.size(), 0); }));
  return static_cast<size_t>(got);
}

HostResult<size_t> Connection::receive_within(MutableByteView buffer, Milliseconds wait) const {
  // Fixed once, so that interruptions and false wake-ups do not lengthen the wait.
  const Clock::time_point deadline = Clock::now() + wait;
  while (true) {
    pollfd waiting{.fd = descriptor_.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, poll_timeout(until(deadline)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(HostError::last());
    if (ready == 0) return fail(HostError(std::errc::timed_out));
    const ssize_t got = ::recv(descriptor_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got >= 0) return static_cast<size_t>(got);
    // Readiness can be spurious; the deadline still holds.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return fail(HostError::last());
  }
}

HostResult<void> Connection::send_all(ByteView bytes) const {
  // The time-out runs from the last byte taken, not from the start of each call: a blocking send that took a few bytes
  // and then waited its whole time-out would count as progress, and a client that reads nothing could hold the
  // connection for several time-outs.
  Clock::time_point last_progress = Clock::now();
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a broken connection an error here instead of a SIGPIPE for the whole
    // process.
    const ssize_t sent = ::send(descriptor_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<size_t>(sent));
      last_progress = Clock::now();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed_send(HostError::last());
    pollfd waiting{.fd = descriptor_.get(), .events = POLLOUT, .revents = 0};
    // Without a time-out the wait has no limit. With one of 5 s and the last byte taken 3 s ago, 2
    // s remain.
    const int wait = send_timeout_.count() == 0 ? -1 : poll_timeout(until(last_progress + send_timeout_));
    const int ready = ::poll(&waiting, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return failed_send(HostError::last());
    if (ready == 0) return failed_send(HostError(std::errc::timed_out));
  }
  return {};
}

HostResult<void> Connection::failed_send(HostError error) const {
  // Remembered so that close_gracefully does not spend its waiting time on a client that has
  // already failed to take data.
  send_failed_ = true;
  return fail(error);
}

// Shutting down wakes a thread that is blocked on the socket but keeps the descriptor open, so its
// number cannot pass to another file while that thread still uses it.
void Connection::interrupt() const { ::shutdown(descriptor_.get(), SHUT_RDWR); }

// Closing a TCP socket with unread input resets the connection, which can cost the client the end
// of the answer. So sending is ended first, then input is dropped until the client closes or a
// limit is reached, and only then is the socket closed.
void Connection::close_gracefully(const DrainLimits& limits) {
  if (!descriptor_.is_open()) return;
  ::shutdown(descriptor_.get(), SHUT_WR);
  const Clock::time_point deadline = Clock::now() + (send_failed_ ? Milliseconds(0) : limits.wait);
  size_t bytes_left = limits.bytes;
  while (bytes_left > 0) {
    pollfd waiting{.fd = descriptor_.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, poll_timeout(until(deadline)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || drain_available(descriptor_.get(), bytes_left) == DrainState::Finished) break;
  }
  (void)descriptor_.close();
}

Listener::Listener(Descriptor socket, Descriptor wake) : socket_(std::move(socket)), wake_(std::move(wake)) {}

Listener::~Listener() = default;

HostResult<Listener> Listener::bind_loopback(uint16_t port, int backlog) {
  Descriptor socket(TRY(system_call([] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); })));
  // Lets the port of a stopped server bind again while its last connections linger; a live listener still has it.
  const int on = 1;
  TRY(set_option(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
  const sockaddr_in address = loopback_address(port);
  TRY(system_call([&] { return ::bind(socket.get(), as_generic(address), sizeof address); }));
  TRY(system_call([&] { return ::listen(socket.get(), backlog); }));
  Descriptor wake(TRY(system_call([] { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); })));
  return Listener(std::move(socket), std::move(wake));
}

// Asks the system, so it also gives the port that was chosen when bind_loopback was called with 0.
HostResult<uint16_t> Listener::port() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  TRY(system_call([&] { return ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size); }));
  return ntohs(address.sin_port);
}

HostResult<Connection> Listener::accept() {
  std::vector<pollfd> waiting;
  while (true) {
    // The order matters below: 0 is the listener, 1 the wake event, and i + 2 belongs to
    // closing_[i].
    waiting.assign({{.fd = socket_.get(), .events = POLLIN, .revents = 0}, {.fd = wake_.get(), .events = POLLIN}});
    for (const Closing& closing : closing_) waiting.push_back({.fd = closing.descriptor.get(), .events = POLLIN});
    // With connections still closing, poll must wake by the nearest deadline, or an idle client
    // would keep its socket until something else happened.
    const int timeout = closing_.empty() ? -1 : poll_timeout(next_closing_deadline());
    TRY(system_call([&] { return ::poll(waiting.data(), waiting.size(), timeout); }));

    // The event stays set, so every later call fails too.
    if (waiting[1].revents != 0) return fail(HostError(std::errc::operation_canceled));

    std::vector<bool> readable;
    for (size_t i = 2; i < waiting.size(); ++i) readable.push_back(waiting[i].revents != 0);
    drain_closing(readable);

    if (waiting[0].revents == 0) continue;
    // The listening socket is non-blocking, so this cannot hang if the client has gone. On Linux
    // the accepted socket does not inherit that flag and blocks, like one from connect_loopback.
    const int accepted = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) return Connection(Descriptor(accepted));
    // The client may have given up between the poll and the accept.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
    return fail(HostError::last());
  }
}

void Listener::interrupt() const {
  // An eventfd takes a number of eight bytes, hence the type.
  const uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

// Ends sending at once but leaves the draining to accept, so a slow client does not hold up the
// caller.
void Listener::close_gracefully(Connection connection, const DrainLimits& limits) {
  Descriptor descriptor = std::move(connection).release();
  if (!descriptor.is_open()) return;
  ::shutdown(descriptor.get(), SHUT_WR);
  // At the limit the oldest gives way, even if its own time is not yet up.
  if (closing_.size() >= kMaxClosing) closing_.pop_front();
  closing_.push_back({std::move(descriptor), Clock::now() + limits.wait, limits.bytes});
}

// Expects one flag for each entry of closing_, in the same order, so nothing may be added or
// removed between the poll and this call.
void Listener::drain_closing(const std::vector<bool>& readable) {
  const Clock::time_point now = Clock::now();
  size_t kept = 0;
  for (size_t i = 0; i < closing_.size(); ++i) {
    Closing& closing = closing_[i];
    const bool finished =
        (readable[i] && drain_available(closing.descriptor.get(), closing.bytes_left) == DrainState::Finished) ||
        closing.deadline <= now;
    // Moves the entries to keep to the front in their order. With A, B and C where B is finished,
    // C swaps places with B, kept becomes 2 and the resize drops B.
    if (!finished) std::swap(closing_[kept++], closing);
  }
  closing_.resize(kept);
}

// Needs at least one entry, since the iterator is dereferenced unchecked; accept asks only when
// closing_ is not empty.
Milliseconds Listener::next_closing_deadline() const {
  const auto earliest = std::min_element(closing_.begin(), closing_.end(),
                                         [](const Closing& a, const Closing& b) { return a.deadline < b.deadline; });
  return until(earliest->deadline);
}

}  // namespace brackwen
