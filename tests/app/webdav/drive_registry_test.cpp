/*
 * Runs a DriveRegistry against real loopback sockets: the tests start drives over the sample
 * container, talk to them with a plain HTTP client and compare what the registry reports with what
 * the port answers. A start takes the volume index, an optional snapshot name, a port (0 for one
 * of the system's choosing) and whether a token is required. The detach tests hand the registry a
 * callback that records its targets. Such a record may be read only after wait_for_detaches() or
 * the registry's end, since the callback does not run within the stop itself.
 */
#include "app/webdav/drive_registry.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <regex>

#include "dav_client.h"
#include "drives.h"
#include "support/host_files.h"

namespace brackwen::test {
namespace {

// Starts one drive without and one with authentication, and leaves both running so that the list
// at the end must hold two separate drives.
TEST(DriveRegistry, ADriveReportsItsRealPortCredentialsAndHints) {
  DriveRegistry drives;
  const auto container = sample_container();
  for (const bool require_auth : {false, true}) {
    const DriveStartResult started = must(drives.start_volume_drive(container, 0, std::nullopt, 0, require_auth));
    const DriveInfo& info = started.info;
    const std::string port = std::to_string(info.port);
    EXPECT_NE(info.port, 0);
    // The id has the form of a random UUID: 4 opens the third group as the version and [89ab]
    // opens the fourth as the variant. The token keeps that form without hyphens, 12 + 1 + 3 + 1 +
    // 15 = 32 digits.
    EXPECT_TRUE(
        std::regex_match(info.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // The token exists whether or not it is asked for.
    EXPECT_TRUE(std::regex_match(started.token, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")));
    EXPECT_EQ(info.volume_name, "Macintosh HD");
    EXPECT_EQ(info.url, "http://127.0.0.1:" + port + "/");
    EXPECT_EQ(info.username, "brackwen");
    EXPECT_EQ(info.require_auth, require_auth);
    // The expected command holds the literal text <TOKEN>, so the hint that is listed with a drive
    // does not carry the token itself.
    EXPECT_EQ(info.windows_cmd, require_auth ? "net use Z: http://127.0.0.1:" + port + " /user:brackwen <TOKEN>"
                                             : "net use Z: http://127.0.0.1:" + port);
    EXPECT_EQ(info.linux_cmd, "gio mount dav://127.0.0.1:" + port + "/");
    EXPECT_EQ(info.macos_cmd, "open \"http://127.0.0.1:" + port + "/\"  # or Finder \u2318K");
    // The request sends no credentials, so the same GET tells the two modes apart.
    EXPECT_EQ(ask(info.port, "GET", "/a%20b.txt").status, require_auth ? "401 Unauthorized" : "200 OK");
  }
  const std::vector<DriveInfo> listed = drives.list_drives();
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_NE(listed[0].id, listed[1].id);
  EXPECT_NE(listed[0].port, listed[1].port);
}

TEST(DriveRegistry, StoppingFreesThePortForTheNextDrive) {
  DriveRegistry drives;
  const auto container = sample_container();
  // A port chosen beforehand, unlike 0, lets the test ask for the same one again while it is taken
  // and after it is freed.
  const uint16_t port = free_port();
  const DriveInfo first = must(drives.start_volume_drive(container, 0, std::nullopt, port, false)).info;
  EXPECT_EQ(first.port, port);

  // A port that is in use stays refused.
  EXPECT_EQ(error_of(drives.start_volume_drive(container, 0, std::nullopt, port, false))
                .rfind("Failed to bind localhost WebDAV port " + std::to_string(port) + ": Address already in use", 0),
            0U);
  // An unknown id is answered with false and leaves the running drive alone.
  EXPECT_FALSE(drives.stop_drive("no-such-drive"));
  EXPECT_EQ(drives.list_drives().size(), 1U);

  // Recent connections linger on the port after the stop; they must not keep it from binding again.
  EXPECT_EQ(ask(port, "GET", "/a%20b.txt").body, "hello world\n");
  EXPECT_TRUE(drives.stop_drive(first.id));
  // There is no wait between the two calls: the listener must be gone by the time stop_drive()
  // returns.
  EXPECT_FALSE(accepts_connections(port));
  EXPECT_TRUE(drives.list_drives().empty());
  const DriveInfo second = must(drives.start_volume_drive(container, 0, std::nullopt, port, false)).info;
  EXPECT_EQ(ask(port, "GET", "/a%20b.txt").body, "hello world\n");

  drives.stop_all_drives();
  EXPECT_TRUE(drives.list_drives().empty());
  EXPECT_FALSE(accepts_connections(second.port));
}

TEST(DriveRegistry, AnAttachedDriveIsDetachedOnceItsPortIsFree) {
  std::vector<std::string> detached;
  std::vector<std::string> still_served;
  // The callback needs the registry, which does not exist yet when the callback is made. The
  // pointer is filled in before the first drive starts, so it is set before a detach can run.
  DriveRegistry* registry = nullptr;
  // Calling list_drives() from here would hang if the registry ran the callback while holding the
  // lock that guards its drives.
  DriveRegistry drives({}, [&](const std::string& target) {
    detached.push_back(target);
    for (const DriveInfo& info : registry->list_drives()) still_served.push_back(info.id);
  });
  registry = &drives;
  const auto container = sample_container();
  const DriveInfo first = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info;
  const DriveInfo second = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info;
  // This third drive is never noted as attached, so its stop must not add a target.
  must(drives.start_volume_drive(container, 0, std::nullopt, 0, false));
  drives.note_attached(first.port, "first");
  drives.note_attached(second.port, "second");
  // Noting a mount must not detach it while its drive runs; the wait gives a wrong detach the time
  // to show up.
  drives.wait_for_detaches();
  EXPECT_TRUE(detached.empty());

  // A drive that stopped while it was being attached leaves no mount either.
  drives.note_attached(free_port(), "gone already");
  drives.wait_for_detaches();
  EXPECT_EQ(detached, (std::vector<std::string>{"gone already"}));

  EXPECT_TRUE(drives.stop_drive(first.id));
  EXPECT_ANY_THROW(ask(first.port, "GET", "/")) << "the port is free";
  drives.wait_for_detaches();
  EXPECT_EQ(detached, (std::vector<std::string>{"gone already", "first"}));
  // Stops the second and third drives, of which only the second has a mount to detach.
  drives.stop_all_drives();
  drives.wait_for_detaches();
  EXPECT_EQ(detached, (std::vector<std::string>{"gone already", "first", "second"}));
  // The one sighting comes from the "gone already" detach, when all three drives still ran. When
  // "first" is detached its drive has left the list; a detach ahead of the stop would make the
  // count 2.
  EXPECT_EQ(std::ranges::count(still_served, first.id), 1) << "detached only after its drive stopped";
  // Stopping again with no drives left must not repeat a detach.
  drives.stop_all_drives();
  drives.wait_for_detaches();
  EXPECT_EQ(detached.size(), 3U) << "the drive that was never attached is never detached";
}

// The callback blocks until the test releases it, which shows that stops return while detaches are
// pending and that the registry's destructor waits for them.
TEST(DriveRegistry, AStuckDetachHoldsUpNoStopAndIsWaitedForWhenTheRegistryGoes) {
  // These live outside the inner block because the callback uses them until the registry's
  // destructor has finished waiting.
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<std::string> detached;
  const auto container = sample_container();
  {
    DriveRegistry drives({}, [&](const std::string& target) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return released; });
      detached.push_back(target);
    });
    const DriveInfo first = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info;
    const DriveInfo second = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info;
    drives.note_attached(first.port, "first");
    drives.note_attached(second.port, "second");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(drives.stop_drive(first.id));
    drives.stop_all_drives();
    // A stop that waited for the blocked callback would never return, as it is released only
    // further down; the bound of one second also catches a stop that waits for a limited time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(accepts_connections(second.port));
    {
      // The callback may be running on another thread, so both the record and the flag are touched
      // under its mutex.
      const std::lock_guard lock(mutex);
      EXPECT_TRUE(detached.empty());
      released = true;
    }
    changed.notify_all();
  }
  // No lock is needed here: the registry is gone, and with it every callback that could still
  // write. A destructor that did not wait would leave this list short.
  EXPECT_EQ(detached, (std::vector<std::string>{"first", "second"}));
}

TEST(DriveRegistry, WhatCannotBeServedStartsNoDrive) {
  DriveRegistry drives;
  const auto container = sample_container();
  const TempFolder folder;
  write_text(folder / "file", "x");
  // The starts all run while the array is built, in its order: a locked volume, an index past the
  // last volume, an unknown snapshot, a missing folder and a plain file in place of a folder.
  const std::pair<TextResult<DriveStartResult>, std::string> cases[] = {
      {drives.start_volume_drive(container, 1, std::nullopt, 0, false),
       "Volume is encrypted and locked. Unlock it before starting Virtual Drive."},
      {drives.start_volume_drive(container, 7, std::nullopt, 0, false), "Volume not found: index 7"},
      {drives.start_volume_drive(container, 0, "nope", 0, false), "Path not found in APFS volume: Snapshot 'nope'"},
      {drives.start_folder_drive(folder / "missing", 0, "Data", 0, false),
       "Mount root '" + (folder / "missing").string() + "' is not an accessible directory."},
      {drives.start_folder_drive(folder / "file", 0, "Data", 0, false),
       "Mount root '" + (folder / "file").string() + "' is not an accessible directory."},
  };
  for (const auto& [result, message] : cases) EXPECT_EQ(error_of(result), message);
  // A refused start must not leave an entry behind.
  EXPECT_TRUE(drives.list_drives().empty());
}

// The snapshot was taken before "/after.txt" was added and "/ten.bin" removed, so each file exists
// on exactly one of the two drives and a mix-up shows in either direction.
TEST(DriveRegistry, DrivesOfSnapshotsAndUnlockedVolumesServeTheirOwnContent) {
  DriveRegistry drives;
  const auto container = sample_container();
  const DriveInfo snapshot = must(drives.start_volume_drive(container, 0, "before", 0, false)).info;
  const DriveInfo live = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info;
  EXPECT_EQ(snapshot.snapshot_name, "before");
  EXPECT_EQ(ask(snapshot.port, "GET", "/ten.bin").body, "0123456789");
  EXPECT_EQ(ask(snapshot.port, "HEAD", "/after.txt").status, "404 Not Found");
  EXPECT_EQ(ask(live.port, "GET", "/ten.bin").status, "404 Not Found");
  EXPECT_EQ(ask(live.port, "GET", "/after.txt").body, "only live");

  // Unlocking changes the shared container, so it has to come before the start; volume 1 is
  // refused while it is locked.
  must(container->unlock_volume(1, bytes_of(kSecretPassphrase)));
  const DriveInfo secret = must(drives.start_volume_drive(container, 1, std::nullopt, 0, false)).info;
  EXPECT_EQ(secret.volume_name, "Secret");
  EXPECT_EQ(ask(secret.port, "GET", "/secret.txt").body, "hidden words");
}

}  // namespace
}  // namespace brackwen::test
