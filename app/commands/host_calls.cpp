/*
 * Turns command requests into calls on the host services and the virtual drives, and hands back
 * either JSON text or a typed result. Disk discovery goes through the shared state: one path may
 * run a discovery under its lock, the other just asks the cache. Work on an open source branches
 * on whether it is host-mounted or raw. Errors from the lower layers pass to the caller unchanged.
 */
#include "app/commands/host_calls.h"

#include <chrono>

#include "app/commands/mounted_branch.h"
#include "app/commands/record_json.h"
#include "app/host/access_kit.h"
#include "app/host/disk_discovery.h"
#include "app/webdav/attach.h"
#include "app/webdav/drive_registry.h"
#include "brackwen-base/json_writer.h"
#include "brackwen-core/container/raw_source.h"

namespace brackwen {
namespace {

// The open command reuses a discovery for longer than `discover_disks` does: it only matches names against it.
constexpr std::chrono::seconds kOpenScanLifetime{15};

}  // namespace

std::string app_info_json() {
  return to_json_text(AppInfo{.version = kAppVersion, .build = kAppBuild, .capabilities = mount_capabilities()});
}

std::shared_ptr<const DiskScan> recent_disk_scan(const AppState& state) {
  return state.disk_cache->fresh_scan(kOpenScanLifetime);
}

TextResult<std::string> discover_disks_answer(const AppState& state, bool force) {
  const auto scan = discover_disks_job(*state.discovery_lock, *state.disk_cache, force);
  return to_json_text(*scan);
}

// TRY hands the guard's refusal straight to the caller, so the JSON steps run only for a message
// returned as a success.
TextResult<std::string> safe_eject_answer(const std::string& device_path) {
  const std::string message = TRY(guard_disk_eject(device_path));
  JsonWriter json;
  json.string(message);
  return std::move(json).text();
}

TextResult<std::vector<std::string>> create_portable_access_kit_job(const std::string& dest_dir,
                                                                    const ReplaceConsent& consent) {
  return write_portable_access_kit(HostPath(dest_dir), consent);
}

TextResult<void> open_apfs_entry_in_os_job(const ActiveSource& source, uint64_t volume_index, const std::string& path,
                                           bool reveal_only) {
  // A host-mounted source goes to the operating system; a raw one ends in the error below, which
  // tells the user to export or use the virtual drive first.
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_open_in_os(*mounted->mounted, volume_index, path, reveal_only);
  return fail(std::string(
      "Ham APFS disk imajlarındaki dosyaları işletim sisteminde açmak için önce Dışa Aktar veya Sanal Sürücü "
      "(WebDAV) kullanın."));
}

TextResult<DriveStartResult> start_webdav_drive_job(const ActiveSource& source, DriveRegistry& drives,
                                                    uint64_t volume_index, const std::optional<std::string>& snapshot,
                                                    uint16_t port, bool require_auth,
                                                    const SourceStillOpen& still_open) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_start_drive(*mounted->mounted, drives, volume_index, port, require_auth, still_open);
  // `std::get` throws if the variant holds anything but a raw source, so a new kind of source
  // needs its own branch above.
  return drives.start_volume_drive(std::get<RawActiveSource>(source).raw->container, volume_index, snapshot, port,
                                   require_auth, still_open);
}

TextResult<std::string> attach_webdav_os_answer(DriveRegistry& drives, const std::string& url,
                                                const std::optional<std::string>& target,
                                                const std::optional<std::string>& username,
                                                const std::optional<std::string>& token) {
  // The port is read before attaching, so a URL without a usable one fails while nothing is
  // attached yet.
  const uint16_t port = TRY(drive_url_port(url));
  const AttachResult attached =
      TRY(attach_webdav_os({.url = url, .drive_or_mountpoint = target, .username = username, .password = token}));
  // Recorded after a successful attach, under the target that the attach reported, because the
  // requested `target` may be empty.
  drives.note_attached(port, attached.target);
  return to_json_text(attached);
}

}  // namespace brackwen
