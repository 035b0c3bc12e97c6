#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/host_system.h"
#include "brackwen-block/gpt.h"
#include "brackwen-core/container/reports.h"
#include "brackwen-platform/host_folder.h"

namespace brackwen {

/// Stands where a container's UUID stands, and where a folder volume's UUID stands.
constexpr std::string_view kMountedContainerId = "MOUNTED-APFS";

/// A volume that the host has mounted, reached through the host's files.
struct MountedVolume {
  std::string identifier;  ///< The partition's, for a volume of a disk; empty for a folder.
  std::string name;
  std::string volume_id;
  HostPath mount_point;  ///< Nothing that acts on the volume leaves it.
  /// Of the folder at `mount_point` when the source was opened: nothing else is ever taken for the volume.
  FolderIdentity folder_identity;
  std::string role;
  size_t index = 0;
  uint64_t size_bytes = 0;
  bool is_encrypted = false;
  /// Whether the volume's folder takes names that differ only in case for one, as the host reports it. A folder below
  /// that compares otherwise is left to the host, which refuses a name that it takes as taken when it is written.
  bool is_case_insensitive = true;
};

/// An APFS volume, or the volumes of one disk, that the host has mounted. Immutable, so any number of jobs read it at
/// once.
class MountedSource {
 public:
  MountedSource(std::string source_path, std::vector<MountedVolume> volumes, PartitionMap partition_map,
                uint64_t capacity_bytes);

  const std::string& source_path() const { return source_path_; }
  /// In rank order, never empty.
  const std::vector<MountedVolume>& volumes() const { return volumes_; }
  const PartitionMap& partition_map() const { return partition_map_; }
  uint64_t capacity_bytes() const { return capacity_bytes_; }

  /// Fails with "Volume index {} not found".
  TextResult<const MountedVolume*> volume_at(size_t index) const;

 private:
  std::string source_path_;
  std::vector<MountedVolume> volumes_;
  PartitionMap partition_map_;
  uint64_t capacity_bytes_ = 0;
};

/// A host folder that is no sparse bundle becomes one volume rooted there. Any other text is looked up among the
/// discovered disks, by a disk's or a partition's identifier or device path, and gives the disk's mounted APFS
/// volumes. `scan` spares a discovery; without it one is run, outside the cache.
TextResult<std::shared_ptr<const MountedSource>> open_mounted_source(std::string_view text,
                                                                     std::shared_ptr<const DiskScan> scan = nullptr,
                                                                     const HostSystem& host = running_host());

/// 0 for a user volume under /Volumes/, then the root, the data volume, others, and the system volumes last.
uint32_t mounted_volume_rank(const MountedVolume& volume);

SourceSummary mounted_source_summary(const MountedSource& source);

/// Healthy, as the host mounted it and its blocks are not ours to check, once each volume's folder proves to be the one
/// that was opened; fails as `open_volume_folder` otherwise.
TextResult<IntegrityReport> mounted_integrity_report(const MountedSource& source);

}  // namespace brackwen
