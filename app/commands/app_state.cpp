#include "app/commands/app_state.h"

#include <algorithm>

#if BRACKWEN_WITH_WEBDAV
#include "app/webdav/drive_registry.h"
#endif

namespace brackwen {

TextResult<ActiveSource> SourceSlot::current() const {
  const std::shared_lock lock(mutex);
  if (!source) return tl::unexpected(std::string(kNoSourceOpen));
  return *source;
}

std::optional<ActiveSource> SourceSlot::replace(std::optional<ActiveSource> next) {
  const std::unique_lock lock(mutex);
  source.swap(next);
  return next;
}

std::shared_ptr<const DiskScan> DiskCache::fresh_scan(std::chrono::steady_clock::duration max_age) const {
  const std::shared_lock lock(mutex);
  if (!entry) return nullptr;
  const auto age = std::max(std::chrono::steady_clock::now() - entry->taken, std::chrono::steady_clock::duration{});
  return age < max_age ? entry->scan : nullptr;
}

AppState::AppState()
    : source(std::make_shared<SourceSlot>()),
#if BRACKWEN_WITH_WEBDAV
      drives(std::make_shared<DriveRegistry>()),
#endif
      disk_cache(std::make_shared<DiskCache>()),
      discovery_lock(std::make_shared<std::mutex>()) {
}

AppState::~AppState() = default;

TextResult<ActiveSource> current_source(const AppState& state) { return state.source->current(); }

}  // namespace brackwen
