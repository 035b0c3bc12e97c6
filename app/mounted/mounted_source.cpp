/*
 * Turns the text that names a source into a `MountedSource`, and describes that source as a
 * summary and an integrity report. A plain folder becomes a source with one volume; other text is
 * looked up among the scanned disks and gives a volume for each mounted APFS partition whose
 * folder opens. Volumes are ordered and numbered before the source is built, and it is then shared
 * as const, so an index keeps its meaning for as long as the source lives.
 */
#include "app/mounted/mounted_source.h"

#include <algorithm>
#include <array>

#include "app/mounted/path_guard.h"
#include "brackwen-base/unicode.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

constexpr std::string_view kMountedTypeLabel = "Apple APFS (Mounted OS Volume)";
constexpr std::string_view kDefaultVolumeName = "Macintosh HD";
constexpr std::string_view kMountedSourceKind = "mounted-apfs";
// Serves both as the block size of the container and as the sector size of the partition map, so
// block counts and `end_lba` are in the same unit.
constexpr uint32_t kMountedBlockSize = 4096;
// Partition indices start at 1, so this is a folder's only partition, or the first one listed for
// a disk.
constexpr uint32_t kSelectedPartition = 1;

constexpr std::array<std::string_view, 7> kSystemVolumeNames = {"VM",       "xART",     "Update",    "Preboot",
                                                                "Recovery", "Hardware", "iSCPreboot"};

// A folder with a regular file Info.plist is a sparse bundle, which opens as a disk image.
bool is_plain_folder(const HostPath& path) { return is_folder(path) && !is_file(path / "Info.plist"); }

// "Mac/" and "Mac/." are named Mac; "/." and "Mac/.." have no name of their own.
std::string folder_volume_name(std::string_view text) {
  // Repeats because one ending can hide another: "Mac/./" becomes "Mac/." and then "Mac". With a
  // slash left at the end, `filename()` would be empty.
  for (;;) {
    if (text.size() > 1 && text.back() == '/') {
      text.remove_suffix(1);
    } else if (text.ends_with("/.")) {
      text.remove_suffix(2);
    } else {
      break;
    }
  }
  const std::string name = HostPath(text).filename().native();
  // A name that is not valid UTF-8 also gets the default.
  const bool named = !name.empty() && name != "." && name != ".." && is_valid_utf8(name);
  return named ? name : std::string(kDefaultVolumeName);
}

// Both facts come from one opening of the folder, so they cannot describe two different folders.
struct FolderFacts {
  FolderIdentity identity;
  bool folds_case = true;
};

HostResult<FolderFacts> folder_facts(const HostPath& path) {
  const HostFolder folder = TRY(HostFolder::open(path));
  const auto rule = folder.name_case();
  // A folder that cannot tell is taken to fold: refusing a name that differs from another only in case is the lesser
  // fault.
  return FolderFacts{folder.identity(), !rule || *rule == NameCase::Folded};
}

TextResult<std::shared_ptr<const MountedSource>> folder_source(std::string_view text) {
  const std::string name = folder_volume_name(text);
  // Opening the folder is what can fail here; everything after it is put together from the text
  // and these facts.
  FolderFacts facts = TRY(folder_facts(HostPath(text)));
  MountedVolume volume{
      .name = name,
      .volume_id = std::string(kMountedContainerId),
      .mount_point = HostPath(text),
      .folder_identity = std::move(facts.identity),
      .role = HostPath(text).lexically_normal() == "/" ? "System" : "Data",
      .is_case_insensitive = facts.folds_case,
  };
  // No partition table is read for a folder. One APFS partition is made up, so that its summary
  // has the same shape as a disk's.
  PartitionMap map{.scheme = PartitionScheme::Gpt, .sector_size = kMountedBlockSize};
  map.partitions.push_back({
      .index = 1,
      .name = name,
      .type_guid = std::string(kApfsTypeGuid),
      .type_label = std::string(kMountedTypeLabel),
      .unique_guid = std::string(kMountedContainerId),
      .is_apfs = true,
  });
  // The capacity of a folder is given as 0, which the summary repeats as its total size.
  return std::make_shared<const MountedSource>(std::string(text), std::vector{std::move(volume)}, std::move(map), 0);
}

// The text may name the disk or one of its partitions. Either way the whole disk is opened, with
// all its mounted volumes.
bool names_disk(const DiskInfo& disk, std::string_view text) {
  if (disk.device_path == text || disk.identifier == text) return true;
  return std::any_of(disk.partitions.begin(), disk.partitions.end(), [&](const auto& partition) {
    return partition.device_path == text || partition.identifier == text;
  });
}

TextResult<std::shared_ptr<const MountedSource>> disk_source(std::string_view text, const DiskScan& scan) {
  const auto disk =
      std::find_if(scan.disks.begin(), scan.disks.end(), [&](const auto& d) { return names_disk(d, text); });
  if (disk == scan.disks.end()) return fail("No mounted APFS volumes found for '{}'.", text);
  if (!disk->has_apfs) return fail("'{}' ({}) is not formatted as Apple APFS.", disk->model, disk->device_path);

  std::vector<MountedVolume> volumes;
  PartitionMap map{
      .scheme = PartitionScheme::Gpt, .sector_size = kMountedBlockSize, .total_size_bytes = disk->size_bytes};
  for (const DiskPartitionInfo& partition : disk->partitions) {
    // Every partition goes into the map, whether APFS or not, numbered from 1 in scan order.
    // `end_lba` comes from the size alone: 40960 bytes give 10.
    map.partitions.push_back({
        .index = static_cast<uint32_t>(map.partitions.size() + 1),
        .name = partition.name,
        .type_guid = partition.is_apfs ? std::string(kApfsTypeGuid) : partition.fs_type,
        .type_label = partition.fs_type,
        .unique_guid = partition.identifier,
        .end_lba = partition.size_bytes / kMountedBlockSize,
        .size_bytes = partition.size_bytes,
        .is_apfs = partition.is_apfs,
    });
    // Volumes need a mount point to be read through, so the map may hold more partitions than
    // there are volumes.
    if (!partition.is_apfs || !partition.mount_point) continue;
    auto facts = folder_facts(*partition.mount_point);
    // One folder that cannot be opened drops only its own volume. The disk fails below if none is
    // left.
    if (!facts) continue;
    volumes.push_back({
        .identifier = partition.identifier,
        .name = partition.name,
        .volume_id = partition.identifier,
        .mount_point = *partition.mount_point,
        .folder_identity = std::move(facts->identity),
        .role = *partition.mount_point == "/" ? "System" : "User / Data",
        .size_bytes = partition.size_bytes,
        .is_encrypted = partition.is_encrypted,
        .is_case_insensitive = facts->folds_case,
    });
  }
  if (volumes.empty()) {
    return fail(
        "APFS disk '{}' is not currently mounted by macOS, and reading raw '{}' requires elevated privileges (sudo).",
        disk->model, disk->device_path);
  }
  // Stable, so volumes of equal rank keep the order of the scan. Mount points "/",
  // "/System/Volumes/Data" and "/Volumes/Work" come out as Work, "/" and Data when none bears a
  // system name.
  std::stable_sort(volumes.begin(), volumes.end(),
                   [](const auto& a, const auto& b) { return mounted_volume_rank(a) < mounted_volume_rank(b); });
  // Only after sorting, because `volume_at` takes the index as a position in this vector.
  for (size_t i = 0; i < volumes.size(); ++i) volumes[i].index = i;
  return std::make_shared<const MountedSource>(fmt::format("{} ({})", disk->model, disk->device_path),
                                               std::move(volumes), std::move(map), disk->size_bytes);
}

}  // namespace

MountedSource::MountedSource(std::string source_path, std::vector<MountedVolume> volumes, PartitionMap partition_map,
                             uint64_t capacity_bytes)
    : source_path_(std::move(source_path)),
      volumes_(std::move(volumes)),
      partition_map_(std::move(partition_map)),
      capacity_bytes_(capacity_bytes) {}

// The pointer leads into the source's own vector, so the caller must keep the source alive while
// using it.
TextResult<const MountedVolume*> MountedSource::volume_at(size_t index) const {
  if (index >= volumes_.size()) return fail("Volume index {} not found", index);
  return &volumes_[index];
}

TextResult<std::shared_ptr<const MountedSource>> open_mounted_source(std::string_view text,
                                                                     std::shared_ptr<const DiskScan> scan,
                                                                     const HostSystem& host) {
  // Tried before any disk, so opening a folder needs no scan.
  if (is_plain_folder(HostPath(text))) return folder_source(text);
  // A scan passed in is used as it is; only a null one makes the host look for disks.
  if (!scan) scan = std::make_shared<const DiskScan>(host.discover_disks());
  return disk_source(text, *scan);
}

// Lower comes first. The order of the tests matters: "/" is 1 whatever its name,
// "/Volumes/Recovery" with the name Recovery misses rank 0 and ends at 4, and what fits nothing
// else is 3.
uint32_t mounted_volume_rank(const MountedVolume& volume) {
  const std::string& mount_point = volume.mount_point.native();
  const bool system_name =
      std::find(kSystemVolumeNames.begin(), kSystemVolumeNames.end(), volume.name) != kSystemVolumeNames.end();
  if (mount_point == "/") return 1;
  if (mount_point.starts_with("/Volumes/") && !system_name) return 0;
  if (mount_point == "/System/Volumes/Data") return 2;
  return system_name ? 4 : 3;
}

SourceSummary mounted_source_summary(const MountedSource& source) {
  SourceSummary summary{
      .source_path = source.source_path(),
      .source_kind = std::string(kMountedSourceKind),
      .partition_map = source.partition_map(),
      .selected_partition_index = kSelectedPartition,
  };
  // Changes the summary's copy; the source's own map stays as it was.
  summary.partition_map.total_size_bytes = source.capacity_bytes();
  ContainerSummary& container = summary.container;
  container.uuid = kMountedContainerId;
  container.block_size = kMountedBlockSize;
  // Whole blocks only: 10000 bytes count as 2, while `total_bytes` keeps the exact figure.
  container.block_count = source.capacity_bytes() / kMountedBlockSize;
  container.total_bytes = source.capacity_bytes();
  container.source_kind = kMountedSourceKind;
  for (const MountedVolume& volume : source.volumes()) {
    // `oid` is the index plus one, so the first volume has 1, not 0. `is_unlocked` is fixed, also
    // for an encrypted volume, as each volume here is one whose folder the host could open.
    container.volumes.push_back({
        .index = volume.index,
        .oid = volume.index + 1,
        .name = volume.name,
        .uuid = volume.volume_id,
        .role = volume.role,
        .is_encrypted = volume.is_encrypted,
        .is_unlocked = true,
        .is_case_insensitive = volume.is_case_insensitive,
        .used_bytes = volume.size_bytes,
        .formatted_by = "macOS Mounted APFS",
    });
  }
  return summary;
}

TextResult<IntegrityReport> mounted_integrity_report(const MountedSource& source) {
  // This is the actual check. The first volume folder that does not open makes the whole call an
  // error, so a report is only made when all of them did.
  for (const MountedVolume& volume : source.volumes()) TRY(open_volume_folder(volume));
  IntegrityReport report{.container_uuid = std::string(kMountedContainerId), .healthy = true};
  // One check stands for the whole source, however many volumes it has; no block of the disk is
  // read for it.
  report.checks.push_back({
      .scope = "Mounted APFS Volume",
      .status = "pass",
      .message =
          "Mounted volume is accessible read-only. Open a raw .dmg/.img or run with elevated raw disk access for "
          "block-level Fletcher-64 inspection.",
      .blocks_checked = 1,
  });
  // Totals are summed from the checks, so a check added above is counted without further change.
  for (const IntegrityCheck& check : report.checks) {
    report.total_blocks_checked += check.blocks_checked;
    report.total_blocks_failed += check.blocks_failed;
  }
  return report;
}

}  // namespace brackwen
