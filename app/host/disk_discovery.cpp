#include "app/host/disk_discovery.h"

#include <system_error>
#include <thread>

#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

std::shared_ptr<const DiskScan> discover_now(const HostSystem& host) {
  return std::make_shared<const DiskScan>(host.discover_disks());
}

}  // namespace

std::shared_ptr<const DiskScan> DiskCache::fresh_scan(std::chrono::steady_clock::duration max_age) const {
  const std::shared_lock lock(mutex);
  if (!entry) return nullptr;
  const auto age = std::max(std::chrono::steady_clock::now() - entry->taken, std::chrono::steady_clock::duration{});
  return age < max_age ? entry->scan : nullptr;
}

void DiskCache::store(std::shared_ptr<const DiskScan> scan) {
  DiskCacheEntry next{std::move(scan), std::chrono::steady_clock::now()};
  const std::unique_lock lock(mutex);
  entry = std::move(next);
}

std::shared_ptr<const DiskScan> discover_disks_job(std::mutex& discovery_lock, DiskCache& cache, bool force,
                                                   const HostSystem& host) {
  const std::lock_guard serialised(discovery_lock);
  if (!force) {
    if (auto cached = cache.fresh_scan(kDiskCacheLifetime)) return cached;
  }
  auto scan = discover_now(host);
  cache.store(scan);
  return scan;
}

void spawn_disk_prewarm(std::shared_ptr<std::mutex> discovery_lock, std::shared_ptr<DiskCache> cache,
                        const HostSystem& host) {
  try {
    std::thread([discovery_lock = std::move(discovery_lock), cache = std::move(cache), &host] {
      const std::lock_guard serialised(*discovery_lock);
      cache->store(discover_now(host));
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread the first `discover_disks` fills the cache.
  }
}

TextResult<std::string> guard_disk_eject(std::string_view device_path, const HostSystem& host) {
  const std::string_view device = trim_white_space(device_path);
  if (device.empty() || device.front() == '-') return fail(std::string("Invalid device path."));

  for (const DiskInfo& disk : host.discover_disks().disks) {
    if (disk.device_path != device && disk.identifier != device) continue;
    if (disk.is_internal) return fail("Safety guard refused to eject internal system disk '{}'.", disk.device_path);
    break;
  }
  return fail(host.eject_advice(device));
}

}  // namespace brackwen
