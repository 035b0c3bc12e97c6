/*
 * Checks that exit events stop running drives, judged by real TCP connections to their ports as
 * well as by the registry's list. Each test owns its AppState, and the events arrive in the order
 * ExitRequested, then Exit.
 */
#include "desktop/run_events.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/webdav/drive_registry.h"
#include "tests/support/host_files.h"

namespace brackwen {
namespace {

bool port_accepts(uint16_t port) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the handshake for a listening socket, so success shows that the port is
  // open even if nobody has accepted the connection yet.
  const bool connected = connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(socket_fd);
  return connected;
}

TEST(RunEvents, BothExitEventsLeaveNoDriveListening) {
  const test::TempFolder folder;
  AppState state;
  ASSERT_TRUE(state.drives);
  std::vector<uint16_t> ports;
  // Two drives, so that stopping only the first would be noticed.
  for (int i = 0; i < 2; ++i) {
    auto started = state.drives->start_folder_drive(folder.path(), 0, "Data", 0, false);
    ASSERT_TRUE(started) << started.error();
    ports.push_back(started->info.port);
    ASSERT_TRUE(port_accepts(ports.back()));
  }

  EXPECT_TRUE(keeps_work(state)) << "a running drive is work that a close request asks about";
  on_run_event(state, RunEvent::ExitRequested);
  EXPECT_TRUE(state.drives->list_drives().empty());
  EXPECT_FALSE(keeps_work(state));
  // An empty list alone would not prove this: a drive could leave the registry while its socket
  // stayed open.
  for (const uint16_t port : ports) EXPECT_FALSE(port_accepts(port)) << port;
  // The second event finds nothing to stop.
  on_run_event(state, RunEvent::Exit);
  EXPECT_TRUE(state.drives->list_drives().empty());
}

TEST(RunEvents, ExitWithNoDriveRunningDoesNothing) {
  AppState state;
  // With no drive started, both events must cope with an empty registry.
  on_run_event(state, RunEvent::ExitRequested);
  on_run_event(state, RunEvent::Exit);
  EXPECT_TRUE(state.drives->list_drives().empty());
}

}  // namespace
}  // namespace brackwen
