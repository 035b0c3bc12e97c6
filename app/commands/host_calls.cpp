#include "app/commands/host_calls.h"

#include <chrono>

#include "app/commands/mounted_branch.h"
#include "brackwen-base/json_writer.h"
#include "brackwen-core/container/raw_source.h"

#if BRACKWEN_WITH_HOST
#include "app/host/access_kit.h"
#include "app/host/disk_discovery.h"
#endif
#if BRACKWEN_WITH_WEBDAV
#include "app/webdav/drive_registry.h"
#endif
#if BRACKWEN_WITH_ATTACH
#include "app/webdav/attach.h"
#endif

namespace brackwen {
namespace {

// The open command reuses a discovery for longer than `discover_disks` does: it only matches names against it.
constexpr std::chrono::seconds kOpenScanLifetime{15};

Failure<std::string> unsupported(std::string_view what) { return fail("{} not supported in this build.", what); }

}  // namespace

std::string app_info_json() {
  JsonWriter json;
  json.begin_object();
  json.member("version", kAppVersion);
  json.member("build", kAppBuild);
  json.key("capabilities");
  json.begin_object();
#if BRACKWEN_WITH_ATTACH
  const MountCapabilities capabilities = mount_capabilities();
  json.member("os", capabilities.os);
  json.member("arch", capabilities.arch);
  json.member("webdavSupported", capabilities.webdav_supported);
  json.member("nativeMountTool", capabilities.native_mount_tool);
  json.member("fuseAvailable", capabilities.fuse_available);
  json.member("winfspAvailable", capabilities.winfsp_available);
  json.member("apfsFuseAvailable", capabilities.apfs_fuse_available);
  json.member("mountGuidance", capabilities.mount_guidance);
#else
  json.member("os", "linux");
  json.member("arch", "x86_64");
  json.member("webdavSupported", false);
  json.key("nativeMountTool");
  json.null();
  json.member("fuseAvailable", false);
  json.member("winfspAvailable", false);
  json.member("apfsFuseAvailable", false);
  json.member("mountGuidance", "");
#endif
  json.end_object();
  json.end_object();
  return std::move(json).text();
}

std::shared_ptr<const DiskScan> recent_disk_scan(const AppState& state) {
#if BRACKWEN_WITH_HOST
  if (state.disk_cache) return state.disk_cache->fresh_scan(kOpenScanLifetime);
#else
  (void)state;
  (void)kOpenScanLifetime;
#endif
  return nullptr;
}

TextResult<std::string> discover_disks_answer(const AppState& state, bool force) {
#if BRACKWEN_WITH_HOST
  const auto scan = discover_disks_job(*state.discovery_lock, *state.disk_cache, force);
  return disk_scan_json(*scan);
#else
  (void)state;
  (void)force;
  return unsupported("Disk discovery is");
#endif
}

TextResult<std::string> safe_eject_answer(const std::string& device_path) {
#if BRACKWEN_WITH_HOST
  const std::string message = TRY(guard_disk_eject(device_path));
  JsonWriter json;
  json.string(message);
  return std::move(json).text();
#else
  (void)device_path;
  return unsupported("Ejecting disks is");
#endif
}

TextResult<std::vector<std::string>> create_portable_access_kit_job(const std::string& dest_dir) {
#if BRACKWEN_WITH_HOST
  return write_portable_access_kit(HostPath(dest_dir));
#else
  (void)dest_dir;
  return unsupported("The portable access kit is");
#endif
}

TextResult<void> open_apfs_entry_in_os_job(const ActiveSource& source, uint64_t volume_index, const std::string& path,
                                           bool reveal_only) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_open_in_os(*mounted->mounted, volume_index, path, reveal_only);
  return fail(std::string(
      "Ham APFS disk imajlarındaki dosyaları işletim sisteminde açmak için önce Dışa Aktar veya Sanal Sürücü "
      "(WebDAV) kullanın."));
}

TextResult<DriveStartResult> start_webdav_drive_job(const ActiveSource& source, DriveRegistry* drives,
                                                    uint64_t volume_index, const std::optional<std::string>& snapshot,
                                                    uint16_t port, bool require_auth) {
#if BRACKWEN_WITH_WEBDAV
  if (!drives) return unsupported("Virtual drives are");
  if (const auto* raw = std::get_if<RawActiveSource>(&source))
    return drives->start_volume_drive(raw->raw->container, volume_index, snapshot, port, require_auth);
  return mounted_start_drive(*std::get<MountedActiveSource>(source).mounted, *drives, volume_index, port, require_auth);
#else
  (void)source;
  (void)drives;
  (void)volume_index;
  (void)snapshot;
  (void)port;
  (void)require_auth;
  return unsupported("Virtual drives are");
#endif
}

TextResult<std::string> attach_webdav_os_answer(const std::string& url, const std::optional<std::string>& target,
                                                const std::optional<std::string>& username,
                                                const std::optional<std::string>& token) {
#if BRACKWEN_WITH_ATTACH
  const AttachResult attached =
      TRY(attach_webdav_os({.url = url, .drive_or_mountpoint = target, .username = username, .password = token}));
  JsonWriter json;
  json.begin_object();
  json.member("mounted", attached.mounted);
  json.member("target", attached.target);
  json.member("message", attached.message);
  json.end_object();
  return std::move(json).text();
#else
  (void)url;
  (void)target;
  (void)username;
  (void)token;
  return unsupported("Attaching virtual drives is");
#endif
}

std::vector<DriveInfo> list_drives(const DriveRegistry* drives) {
#if BRACKWEN_WITH_WEBDAV
  if (drives) return drives->list_drives();
#else
  (void)drives;
#endif
  return {};
}

bool stop_drive(DriveRegistry* drives, const std::string& id) {
#if BRACKWEN_WITH_WEBDAV
  if (drives) return drives->stop_drive(id);
#else
  (void)drives;
  (void)id;
#endif
  return false;
}

void stop_all_drives(DriveRegistry* drives) {
#if BRACKWEN_WITH_WEBDAV
  if (drives) drives->stop_all_drives();
#else
  (void)drives;
#endif
}

}  // namespace brackwen
