#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "app/host/host_system.h"

namespace brackwen {

/// The last disk discovery and when it finished. The scan is immutable, so copies of it are shared.
struct DiskCacheEntry {
  std::shared_ptr<const DiskScan> scan;
  std::chrono::steady_clock::time_point taken;
};

/// The one cached discovery of the application. Only ever replaced whole.
struct DiskCache {
  mutable std::shared_mutex mutex;
  std::optional<DiskCacheEntry> entry;

  /// The cached scan when it is younger than `max_age`; null otherwise. A time stamp in the future counts as now.
  std::shared_ptr<const DiskScan> fresh_scan(std::chrono::steady_clock::duration max_age) const;

  void store(std::shared_ptr<const DiskScan> scan);
};

/// How long `discover_disks` answers from the cache.
constexpr std::chrono::seconds kDiskCacheLifetime{5};

/// The work of `discover_disks`: the cached scan while it is fresh and `force` is false, else a new discovery, which
/// then replaces the cache. Holds `discovery_lock` throughout, so a call during the start-up scan waits for its result.
std::shared_ptr<const DiskScan> discover_disks_job(std::mutex& discovery_lock, DiskCache& cache, bool force,
                                                   const HostSystem& host = running_host());

/// Starts the detached start-up scan "brackwen-prewarm-disks", which fills the cache once. A thread that cannot be
/// started is no error: `discover_disks` fills the cache then.
void spawn_disk_prewarm(std::shared_ptr<std::mutex> discovery_lock, std::shared_ptr<DiskCache> cache,
                        const HostSystem& host = running_host());

/// The work of `safe_eject_physical_disk`. It ejects nothing and always answers an error: a refusal for an internal
/// disk, otherwise how the user ejects it with the host's own tools.
TextResult<std::string> guard_disk_eject(std::string_view device_path, const HostSystem& host = running_host());

}  // namespace brackwen
