/*
 * Keeps one disk scan to share among callers, renews it when it is stale, and guards eject
 * requests. `discovery_lock` lets one scheduled scan run at a time, while the cache's own mutex is
 * held just to read or swap the entry, so a slow scan does not block readers of the cache. The
 * eject guard uses neither and asks the host directly.
 */
#include "app/host/disk_discovery.h"

#include "brackwen-base/bytes.h"
#include "brackwen-base/unicode.h"
#include "brackwen-platform/named_thread.h"

namespace brackwen {
namespace {

// The default of the system; a discovery needs little of it.
constexpr size_t kPrewarmStackSize = 8 * kMiB;

std::shared_ptr<const DiskScan> discover_now(const HostSystem& host) {
  return std::make_shared<const DiskScan>(host.discover_disks());
}

}  // namespace

std::shared_ptr<const DiskScan> DiskCache::fresh_scan(std::chrono::steady_clock::duration max_age) const {
  const std::shared_lock lock(mutex);
  if (!entry) return nullptr;
  // An age equal to `max_age` is already stale: with a lifetime of five seconds, a scan taken
  // exactly five seconds ago is not returned.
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
  // Looked up under the lock, so that a caller that had to wait finds the scan just stored instead
  // of running another.
  if (!force) {
    if (auto cached = cache.fresh_scan(kDiskCacheLifetime)) return cached;
  }
  auto scan = discover_now(host);
  cache.store(scan);
  return scan;
}

void spawn_disk_prewarm(std::shared_ptr<std::mutex> discovery_lock, std::shared_ptr<DiskCache> cache,
                        const HostSystem& host) {
  // The detached thread can outlive this call, so it shares ownership of the lock and the cache.
  // `host` is captured by reference and must outlive the thread.
  auto thread = NamedThread::start("brackwen-prewarm-disks", kPrewarmStackSize,
                                   [discovery_lock = std::move(discovery_lock), cache = std::move(cache), &host] {
                                     const std::lock_guard serialised(*discovery_lock);
                                     cache->store(discover_now(host));
                                   });
  // Without the thread the first `discover_disks` fills the cache.
  if (thread) thread->detach();
}

TextResult<std::string> guard_disk_eject(std::string_view device_path, const HostSystem& host) {
  const std::string_view device = trim_white_space(device_path);
  if (device.empty() || device.front() == '-') return fail(std::string("Invalid device path."));

  // Scans anew, because a cached scan could lack a disk that was attached moments ago. A device
  // that matches no disk gets the advice.
  for (const DiskInfo& disk : host.discover_disks().disks) {
    if (disk.device_path != device && disk.identifier != device) continue;
    if (disk.is_internal) return fail("Safety guard refused to eject internal system disk '{}'.", disk.device_path);
    break;
  }
  return fail(host.eject_advice(device));
}

}  // namespace brackwen
