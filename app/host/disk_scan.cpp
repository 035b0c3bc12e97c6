/*
 * Sums up a disk from its partitions, in list order, so it has to run again whenever the
 * partitions change. The APFS volume name and the mount point may come from different partitions.
 */
#include "app/host/disk_scan.h"

#include <algorithm>

namespace brackwen {

void derive_disk_summary(DiskInfo& disk) {
  const auto& partitions = disk.partitions;
  const auto apfs = std::find_if(partitions.begin(), partitions.end(), [](const auto& p) { return p.is_apfs; });
  const auto mounted =
      std::find_if(partitions.begin(), partitions.end(), [](const auto& p) { return p.mount_point.has_value(); });
  disk.has_apfs = apfs != partitions.end();
  disk.primary_volume_name = disk.has_apfs ? std::optional(apfs->name) : std::nullopt;
  disk.primary_mount_point = mounted != partitions.end() ? mounted->mount_point : std::nullopt;
}

}  // namespace brackwen
