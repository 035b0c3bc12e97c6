/*
 * Tests that disk scans are cached and shared between threads, and that internal disks are not
 * ejected. A counting host stands in for the system and puts the number of the discovery into the
 * last disk's model, so an answer tells which discovery it came from. The mutex and the cache
 * belong to the caller and are passed to each job. Holding the host freezes a scan, which lets a
 * test send a second request while the first is still running.
 */
#include "app/host/disk_discovery.h"

#include <atomic>
#include <condition_variable>
#include <future>

#include "support/results.h"

namespace brackwen {
namespace {

using test::error_of;

/// Counts its discoveries, which answer the count as the one disk's model. It may be told to hold each discovery
/// until it is let go.
class CountingHost final : public HostSystem {
 public:
  explicit CountingHost(std::vector<DiskInfo> disks = {}) : disks_(std::move(disks)) {}

  DiskScan discover_disks() const override {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    // The wait releases the mutex, so hold() and wait_until_started() can work while a discovery
    // is held. The count is raised and announced before it, or wait_until_started() would hang on
    // a held discovery.
    changed_.wait(lock, [&] { return !held_; });
    DiskScan scan{.os = "test", .disks = disks_};
    // The numbered disk goes after the given ones, where model_of looks for it.
    scan.disks.push_back({.model = std::to_string(started_)});
    return scan;
  }
  TextResult<void> open_entry(const HostPath&) const override { return {}; }
  TextResult<void> reveal_entry(const HostPath&) const override { return {}; }
  std::string eject_advice(std::string_view device) const override { return fmt::format("Eject {} yourself.", device); }

  int started() const {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  void hold(bool held) {
    const std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  void wait_until_started(int count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= count; });
  }

 private:
  std::vector<DiskInfo> disks_;
  // Guards started_ and held_. It is mutable, like the count and the condition, because
  // discover_disks() is const and still has to count and wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int started_ = 0;
  bool held_ = false;
};

std::string model_of(const std::shared_ptr<const DiskScan>& scan) { return scan->disks.back().model; }

TEST(DiskDiscovery, AnswersFromTheCacheForFiveSecondsUnlessForced) {
  const CountingHost host;
  std::mutex lock;
  DiskCache cache;
  EXPECT_EQ(model_of(discover_disks_job(lock, cache, false, host)), "1");
  EXPECT_EQ(model_of(discover_disks_job(lock, cache, false, host)), "1");
  EXPECT_EQ(model_of(discover_disks_job(lock, cache, true, host)), "2");
  EXPECT_EQ(model_of(discover_disks_job(lock, cache, false, host)), "2") << "a forced scan refreshes the cache";

  // Moving the timestamp back ages the entry without sleeping.
  cache.entry->taken -= std::chrono::seconds(5);
  EXPECT_EQ(model_of(discover_disks_job(lock, cache, false, host)), "3") << "five seconds old is stale";
  // The entry now lies almost an hour ahead. Its negative age must not cause a new scan, so the
  // answer stays 3.
  cache.entry->taken += std::chrono::hours(1);
  EXPECT_EQ(model_of(discover_disks_job(lock, cache, false, host)), "3") << "a time in the future counts as now";
  EXPECT_EQ(host.started(), 3);
}

TEST(DiskDiscovery, ACallDuringTheStartUpScanWaitsForItsResult) {
  CountingHost host;
  auto lock = std::make_shared<std::mutex>();
  auto cache = std::make_shared<DiskCache>();
  // The hold has to come before the scan starts, or the scan could finish before the request is
  // made.
  host.hold(true);
  spawn_disk_prewarm(lock, cache, host);
  // Makes sure that the one discovery belongs to the start-up scan and not to the request below.
  host.wait_until_started(1);

  // The async policy is needed: a deferred task would not run before get(), and wait_for() would
  // answer deferred instead of timeout.
  auto request = std::async(std::launch::async, [&] { return discover_disks_job(*lock, *cache, false, host); });
  EXPECT_EQ(request.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  host.hold(false);
  EXPECT_EQ(model_of(request.get()), "1");
  EXPECT_EQ(host.started(), 1);
  EXPECT_EQ(model_of(cache->fresh_scan(std::chrono::seconds(15))), "1");
}

TEST(EjectGuard, RefusesInternalDisksAndOtherwiseSaysHowToEject) {
  const CountingHost host(
      {{.identifier = "PhysicalDrive0", .device_path = R"(\\.\PhysicalDrive0)", .is_internal = true},
       {.identifier = "PhysicalDrive1", .device_path = R"(\\.\PhysicalDrive1)"}});
  // U+3000 is a wide space outside ASCII, so trimming has to know Unicode white space. A leading
  // dash is refused because a command could read it as an option. An internal disk is recognised
  // by its identifier as well as by its device path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Invalid device path."},
      {" \t\u3000", "Invalid device path."},
      {"-rf", "Invalid device path."},
      {"  PhysicalDrive0 ", R"(Safety guard refused to eject internal system disk '\\.\PhysicalDrive0'.)"},
      {R"(\\.\PhysicalDrive0)", R"(Safety guard refused to eject internal system disk '\\.\PhysicalDrive0'.)"},
      {R"( \\.\PhysicalDrive1)", R"(Eject \\.\PhysicalDrive1 yourself.)"},
      {"physicaldrive0", "Eject physicaldrive0 yourself."},
      {"/dev/sdz", "Eject /dev/sdz yourself."},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(error_of(guard_disk_eject(path, host)), text) << path;
  // Eight paths less the three invalid ones make five discoveries, so the guard asks the host anew
  // for each path.
  EXPECT_EQ(host.started(), 5) << "only a plausible path starts a discovery";
}

}  // namespace
}  // namespace brackwen
