/*
 * Runs one drive's server: launch binds a loopback port, makes the id and password and starts an
 * accept thread, which hands each admitted connection to a detached thread of its own.
 * LiveConnections is the state they share: it limits how many are served and lets shutdown
 * interrupt those in progress. Connection threads hold shared pointers to it and to the context,
 * so they can finish after the drive is gone. Shutdown ends the accept thread first, then frees
 * the port, then cuts the connections.
 */
#include "app/webdav/drive_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "app/webdav/connection.h"
#include "app/webdav/credentials.h"
#include "brackwen-base/secret.h"

namespace brackwen {

/// The connections of one drive, shared with their threads, which may outlive the drive.
struct LiveConnections {
  std::mutex mutex;
  // Plain pointers, valid because serve_connection holds its connection until after it has called
  // forget.
  std::vector<const Connection*> open;
  // Places taken, which can be more than the entries in the list: a place is taken before the
  // connection's thread adds itself, and kept until closing is done.
  size_t count = 0;
  bool stopped = false;

  // Tests and counts under one lock. With 31 places taken the caller gets the 32nd; with 32 taken
  // it is refused. Each success must be matched by one leave.
  bool try_enter() {
    const std::lock_guard lock(mutex);
    if (count >= kMaxDriveConnections) return false;
    ++count;
    return true;
  }

  /// Counted already. A connection that starts after the stop ends at once.
  void add(const Connection& connection) {
    const std::lock_guard lock(mutex);
    open.push_back(&connection);
    if (stopped) connection.interrupt();
  }

  /// Before the connection closes: `stop` no longer reaches it.
  void forget(const Connection* connection) {
    const std::lock_guard lock(mutex);
    std::erase(open, connection);
  }

  /// Once it has closed, its place is free.
  void leave() {
    const std::lock_guard lock(mutex);
    --count;
  }

  void stop() {
    const std::lock_guard lock(mutex);
    // The flag is set under the same lock as the walk, so a connection is either in the list now
    // or sees the flag when it is added.
    stopped = true;
    for (const Connection* connection : open) connection->interrupt();
  }
};

namespace {

constexpr int kListenBacklog = 128;
constexpr size_t kThreadStack = 2 * kMiB;
constexpr Milliseconds kAcceptErrorPause{50};

DriveInfo describe_drive(uint64_t volume_index, std::string volume_name, std::optional<std::string> snapshot,
                         uint16_t port, bool require_auth) {
  const std::string url = fmt::format("http://127.0.0.1:{}/", port);
  return DriveInfo{
      .volume_index = volume_index,
      .volume_name = std::move(volume_name),
      .snapshot_name = std::move(snapshot),
      .port = port,
      .url = url,
      .username = std::string(kDriveUserName),
      .require_auth = require_auth,
      .windows_cmd = require_auth ? fmt::format("net use Z: http://127.0.0.1:{} /user:{} <TOKEN>", port, kDriveUserName)
                                  : fmt::format("net use Z: http://127.0.0.1:{}", port),
      .linux_cmd = fmt::format("gio mount dav://127.0.0.1:{}/", port),
      .macos_cmd = fmt::format("open \"{}\"  # or Finder \u2318K", url),
  };
}

void serve_connection(const std::shared_ptr<Connection>& connection, const std::shared_ptr<ConnectionContext>& context,
                      const std::shared_ptr<LiveConnections>& live) {
  live->add(*connection);
  // Keeps its default limits when serving throws, so the close below still has limits to work
  // with.
  DrainLimits drain;
  try {
    drain = dav_handle_connection(*connection, *context);
  } catch (const std::exception&) {
    // A fault while serving (memory running out, say) ends this request, not the application with its other drives.
    // Cutting the connection tells the client that what it got, if anything, is not the whole answer.
    connection->interrupt();
  }
  live->forget(connection.get());
  connection->close_gracefully(drain);
  live->leave();
}

void dav_accept_loop(Listener& listener, const std::atomic<bool>& stop,
                     const std::shared_ptr<ConnectionContext>& context, const std::shared_ptr<LiveConnections>& live) {
  while (!stop) {
    auto accepted = listener.accept();
    // Read again because accept may have blocked for long: whatever it returned after the stop is
    // dropped.
    if (stop) break;
    if (!accepted) {
      // Keeps an error that persists from turning this loop into a busy one.
      std::this_thread::sleep_for(kAcceptErrorPause);
      continue;
    }
    // Refused connections are answered on the accept thread itself and take no place, so there is
    // nothing to give back.
    if (!live->try_enter()) {
      (void)dav_send_response(*accepted, "503 Service Unavailable", {}, "Too many concurrent connections");
      listener.close_gracefully(std::move(*accepted));
      continue;
    }
    // Without its time-outs a client could hold the slot for ever: such a connection is not served.
    if (!accepted->set_timeouts(context->limits.head_deadline, context->limits.send_timeout)) {
      live->leave();
      continue;
    }
    // Owned through a shared pointer that the thread's function captures, which keeps the
    // connection alive once this loop has moved on.
    auto connection = std::make_shared<Connection>(std::move(*accepted));
    auto thread = NamedThread::start("brackwen-dav-conn", kThreadStack,
                                     [connection, context, live] { serve_connection(connection, context, live); });
    if (thread) {
      // Detached, so shutdown has no connection threads to join; it reaches them through
      // LiveConnections instead.
      thread->detach();
    } else {
      // No thread will run serve_connection, which otherwise gives the place back.
      live->leave();
    }
  }
}

}  // namespace

TextResult<std::unique_ptr<DriveServer>> DriveServer::launch(DriveBackend backend, uint64_t volume_index,
                                                             std::string volume_name,
                                                             std::optional<std::string> snapshot, uint16_t port,
                                                             bool require_auth, const ConnectionLimits& limits) {
  auto listener = Listener::bind_loopback(port, kListenBacklog);
  if (!listener) return fail("Failed to bind localhost WebDAV port {}: {}", port, listener.error().message());
  // Asked of the socket, because a requested port of 0 means that the system chose one; the
  // address and the commands need the real number.
  const uint16_t bound_port = TRY(listener->port());

  std::unique_ptr<DriveServer> server(new DriveServer());
  server->info_ = describe_drive(volume_index, std::move(volume_name), std::move(snapshot), bound_port, require_auth);
  server->info_.id = TRY(random_uuid_v4(/*hyphenated=*/true));
  server->password_ = TRY(random_uuid_v4(/*hyphenated=*/false));
  server->listener_ = std::make_unique<Listener>(std::move(*listener));
  server->connections_ = std::make_shared<LiveConnections>();

  auto context = std::make_shared<ConnectionContext>(
      ConnectionContext{.backend = std::move(backend), .require_auth = require_auth, .limits = limits});
  // Must be set before the thread starts, as the context is read from then on without a lock.
  if (require_auth) context->credentials = credential_digest(kDriveUserName, server->password_);

  // Takes plain pointers to the listener and the stop flag, both owned by the server. They stay
  // valid because shutdown joins this thread before it drops the listener.
  auto thread = NamedThread::start(fmt::format("brackwen-webdav-{}", bound_port), kThreadStack,
                                   [listener = server->listener_.get(), stop = &server->stop_, context,
                                    live = server->connections_] { dav_accept_loop(*listener, *stop, context, live); });
  if (!thread) return fail("Failed to spawn WebDAV server thread: {}", thread.error().message());
  server->thread_ = std::move(*thread);
  return server;
}

DriveServer::~DriveServer() { shutdown(); }

size_t DriveServer::live_connections() const {
  const std::lock_guard lock(connections_->mutex);
  return connections_->count;
}

void DriveServer::shutdown() {
  // Set before the interrupt, so that the accept loop finds the flag when it wakes and does not go
  // back to waiting.
  stop_.exchange(true);
  if (listener_) listener_->interrupt();
  // Once this returns, nothing else uses the listener and no new connection can take a place, so
  // the two steps below meet a settled state.
  thread_.join();
  listener_.reset();
  if (connections_) connections_->stop();
  secure_zero(password_);
}

}  // namespace brackwen
