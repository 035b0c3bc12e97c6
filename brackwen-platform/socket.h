#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "brackwen-base/bytes.h"
#include "brackwen-platform/descriptor.h"

// TCP on the loopback interface (127.0.0.1) only. No call here raises SIGPIPE: a client that hangs up is an error
// value like any other.

namespace brackwen {

using Milliseconds = std::chrono::milliseconds;

/// How long, and how much, a closing connection waits for and discards of what the client still sends.
struct DrainLimits {
  Milliseconds wait{2000};
  size_t bytes = kMiB;
};

/// One accepted or connected TCP stream. One thread may send while another receives; `interrupt` may be called from
/// any thread while the object lives.
class Connection {
 public:
  explicit Connection(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}

  /// Connects to 127.0.0.1 at `port`, giving up after `timeout`.
  static HostResult<Connection> connect_loopback(uint16_t port, Milliseconds timeout);

  /// How long a receive or a send may go without progress before it fails. Zero waits for ever.
  HostResult<void> set_timeouts(Milliseconds receive, Milliseconds send);

  /// The number of bytes received: 0 only at the end of the stream.
  HostResult<size_t> receive(MutableByteView buffer) const;

  /// Like `receive`, but fails with `timed_out` once `wait` has passed without a byte, whatever the receive time-out.
  HostResult<size_t> receive_within(MutableByteView buffer, Milliseconds wait) const;

  /// Sends every byte or fails; it fails once the send time-out passes without a byte taken.
  HostResult<void> send_all(ByteView bytes) const;

  /// Makes every pending and later send and receive end at once.
  void interrupt() const;

  /// Closes so that the client receives all that was sent. Closing with unread input would reset the connection and
  /// the client could lose the tail of our answer, so what it still sends is read and dropped first, within `limits`.
  /// After a failed send there is nothing to wait for: what has arrived is dropped and the connection closes at once.
  void close_gracefully(const DrainLimits& limits = {});

  /// Hands out the descriptor, for `Listener::close_gracefully`.
  Descriptor release() && { return std::move(descriptor_); }

 private:
  Descriptor descriptor_;
  HostResult<void> failed_send(HostError error) const;

  Milliseconds send_timeout_{0};
  mutable bool send_failed_ = false;  ///< Sends and the close come from one thread.
};

/// A listening socket on 127.0.0.1. A port that another socket listens on is refused, while the port of a listener
/// that was just closed binds again at once. For one thread, except `interrupt`.
class Listener {
 public:
  /// Port 0 lets the system choose a free port.
  static HostResult<Listener> bind_loopback(uint16_t port, int backlog);

  Listener(Listener&&) noexcept = default;
  Listener& operator=(Listener&&) noexcept = default;
  ~Listener();

  /// The port actually bound.
  HostResult<uint16_t> port() const;

  /// Waits for the next client. Fails with `operation_canceled` once `interrupt` has been called, and at once on every
  /// call after that.
  HostResult<Connection> accept();

  /// Wakes `accept` from any thread, for good.
  void interrupt() const;

  /// Like `Connection::close_gracefully`, without blocking this thread: the connection is drained while `accept` waits.
  /// Beyond a few dozen at once, the oldest is closed at once.
  void close_gracefully(Connection connection, const DrainLimits& limits = {});

 private:
  struct Closing {
    Descriptor descriptor;
    std::chrono::steady_clock::time_point deadline;
    size_t bytes_left = 0;
  };

  Listener(Descriptor socket, Descriptor wake);

  void drain_closing(const std::vector<bool>& readable);
  Milliseconds next_closing_deadline() const;

  Descriptor socket_;
  Descriptor wake_;  ///< An event that `interrupt` sets.
  std::deque<Closing> closing_;
};

}  // namespace brackwen
