/*
 * Hands out copies of the open source under a shared lock and swaps it under an exclusive one, so
 * readers do not block each other.
 */
#include "app/commands/app_state.h"

#include "app/host/disk_discovery.h"
#include "app/webdav/drive_registry.h"

namespace brackwen {

TextResult<ActiveSource> SourceSlot::current() const {
  const std::shared_lock lock(mutex);
  if (!source) return tl::unexpected(std::string(kNoSourceOpen));
  return *source;
}

TextResult<HeldSource> SourceSlot::current_held() const {
  const std::shared_lock lock(mutex);
  if (!source) return tl::unexpected(std::string(kNoSourceOpen));
  // Both are read under one lock, so the number belongs to this very source.
  return HeldSource{*source, generation.load()};
}

std::optional<ActiveSource> SourceSlot::replace(std::optional<ActiveSource> next) {
  const std::unique_lock lock(mutex);
  // After the swap `next` holds the old source, which the return moves out to the caller.
  source.swap(next);
  ++generation;
  return next;
}

AppState::AppState()
    : source(std::make_shared<SourceSlot>()),
      drives(std::make_shared<DriveRegistry>()),
      disk_cache(std::make_shared<DiskCache>()),
      discovery_lock(std::make_shared<std::mutex>()) {}

AppState::~AppState() = default;

TextResult<ActiveSource> current_source(const AppState& state) { return state.source->current(); }

}  // namespace brackwen
