/*
 * Opens a path as the active source, describes the source that is open, and unlocks its volumes. A
 * plain host folder is opened as mounted; anything else is tried as a raw container first and as
 * mounted after that. The slot is changed only when opening has succeeded in full, so a failure
 * leaves the previous source in place.
 */
#include "app/commands/jobs.h"
#include "app/commands/mounted_branch.h"
#include "app/overlay/overlay.h"
#include "brackwen-core/container/raw_source.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

// A folder is a sparse bundle, opened as a disk, only when it holds a regular file of this name.
constexpr std::string_view kBundleInfoName = "Info.plist";

// A lookup that fails counts as no folder, and the path then takes the raw route.
bool is_real_folder(const HostPath& path) {
  const auto found = link_metadata(path);
  return found && found->kind == FileKind::Directory;
}

// A folder without the file, or with a folder of that name in its place, is still a host folder;
// one with the regular file goes to `open_container_at_path`.
bool opens_as_host_folder(const HostPath& path) {
  if (!is_real_folder(path)) return false;
  const auto info = link_metadata(path / kBundleInfoName);
  return !(info && info->kind == FileKind::File);
}

TextResult<std::pair<ActiveSource, SourceSummary>> open_mounted_source(const std::string& path,
                                                                       const std::shared_ptr<const DiskScan>& scan) {
  std::shared_ptr<const MountedSource> mounted = TRY(open_mounted(path, scan));
  // Taken before the return statement moves `mounted` away, which leaves the pointer null.
  SourceSummary summary = mounted_summary(*mounted);
  return std::pair<ActiveSource, SourceSummary>(MountedActiveSource{std::move(mounted)}, std::move(summary));
}

TextResult<std::pair<ActiveSource, SourceSummary>> open_source(const std::string& path,
                                                               std::optional<uint32_t> partition_index,
                                                               const std::shared_ptr<const DiskScan>& scan) {
  const HostPath host_path(path);
  if (opens_as_host_folder(host_path)) return open_mounted_source(path, scan);

  auto raw = open_container_at_path(host_path, partition_index);
  // When both ways fail, the caller gets the raw container's error, and that of the mounted
  // attempt is dropped.
  if (!raw) {
    auto mounted = open_mounted_source(path, scan);
    if (mounted) return mounted;
    return tl::unexpected(raw.error().message());
  }
  auto shared_raw = std::make_shared<const RawSource>(std::move(*raw));
  SourceSummary summary = shared_raw->summary();
  // Without an overlay the source does not open at all, since the jobs on a raw source use the
  // pointer without testing it for null.
  std::shared_ptr<Overlay> overlay = TRY(Overlay::create(summary.container.uuid));
  return std::pair<ActiveSource, SourceSummary>(RawActiveSource{std::move(shared_raw), std::move(overlay)},
                                                std::move(summary));
}

}  // namespace

TextResult<SourceSummary> open_apfs_source_job(const std::string& path, std::optional<uint32_t> partition_index,
                                               SourceSlot& slot, const std::shared_ptr<const DiskScan>& scan) {
  auto [source, summary] = TRY(open_source(path, partition_index, scan));
  // Released here, outside the lock: releasing a raw source removes its staging folder.
  const std::optional<ActiveSource> previous = slot.replace(std::move(source));
  return std::move(summary);
}

SourceSummary active_source_summary(const ActiveSource& source) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source)) return mounted_summary(*mounted->mounted);
  return std::get<RawActiveSource>(source).raw->summary();
}

TextResult<ContainerSummary> unlock_apfs_volume_job(const ActiveSource& source, uint64_t volume_index,
                                                    SecretBytes passphrase) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_summary(*mounted->mounted).container;
  const RawSource& raw = *std::get<RawActiveSource>(source).raw;
  const auto unlocked = raw.container->unlock_volume(volume_index, passphrase);
  // Wiped before the result is looked at, so that a refused passphrase is cleared as well as an
  // accepted one.
  secure_zero(passphrase);
  if (!unlocked) return tl::unexpected(unlocked.error().message());
  // Asked for only after the unlocking, so the summary comes from the container as it now stands.
  // Jobs that open a volume later go through this same container.
  return raw.container->summary();
}

}  // namespace brackwen
