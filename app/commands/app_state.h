#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <variant>

#include "brackwen-base/result.h"

namespace brackwen {

struct RawSource;     // brackwen-core/container/raw_source.h
class Overlay;        // app/overlay/overlay.h
class MountedSource;  // app/mounted/
struct DiskScan;      // app/host/disk_scan.h
struct DiskCache;     // app/host/disk_discovery.h
class DriveRegistry;  // app/webdav/drive_registry.h

/// A disk or an image that we read ourselves, with the overlay that stages every change made to it. The overlay is
/// thread safe on its own.
struct RawActiveSource {
  std::shared_ptr<const RawSource> raw;
  std::shared_ptr<Overlay> overlay;
};

/// Volumes that the host has mounted; changes go to the host's files directly.
struct MountedActiveSource {
  std::shared_ptr<const MountedSource> mounted;
};

/// The open source. It is never changed once built, and copying it copies its handles only: a job keeps the source it
/// copied alive, and works on it to the end, even when another source is opened or the source is closed meanwhile.
using ActiveSource = std::variant<RawActiveSource, MountedActiveSource>;

/// A copy of the open source, and which of the sources that the slot has held it is.
struct HeldSource {
  ActiveSource source;
  uint64_t generation = 0;
};

/// At most one open source. The lock is held only to copy or swap the handles, never while anything is read.
struct SourceSlot {
  mutable std::shared_mutex mutex;
  std::optional<ActiveSource> source;
  /// Counts every `replace`, so that a job can tell, without the lock, that its source has been closed or replaced.
  std::atomic<uint64_t> generation = 0;

  /// A copy of the open source, or "No APFS disk or image is currently open.".
  TextResult<ActiveSource> current() const;
  TextResult<HeldSource> current_held() const;

  /// Whether the source of that generation is still the open one. Takes no lock.
  bool holds(uint64_t held_generation) const { return generation.load() == held_generation; }

  /// Puts `next` in place of the open source, or empties the slot; returns what was there, so that the caller
  /// releases it after the lock (releasing a raw source removes its staging folder).
  std::optional<ActiveSource> replace(std::optional<ActiveSource> next);
};

/// The state that every command shares. It lives as long as the process; each member is a shared handle so that a job
/// or a thread can keep exactly what it needs. No lock of it is held while another is taken.
struct AppState {
  AppState();
  ~AppState();

  std::shared_ptr<SourceSlot> source;
  std::shared_ptr<DriveRegistry> drives;
  std::shared_ptr<DiskCache> disk_cache;
  /// Serialises the disk pre-scan and `discover_disks`; guards no data of its own.
  std::shared_ptr<std::mutex> discovery_lock;
};

/// The same as `state.source->current()`.
TextResult<ActiveSource> current_source(const AppState& state);

inline constexpr std::string_view kNoSourceOpen = "No APFS disk or image is currently open.";

}  // namespace brackwen
