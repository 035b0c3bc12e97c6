#include "app/host/disk_scan.h"

#include <algorithm>

#include "brackwen-base/json_writer.h"

namespace brackwen {
namespace {

void write_partition(JsonWriter& json, const DiskPartitionInfo& partition) {
  json.begin_object();
  json.member("identifier", partition.identifier);
  json.member("devicePath", partition.device_path);
  json.member("name", partition.name);
  json.member("fsType", partition.fs_type);
  json.member("sizeBytes", partition.size_bytes);
  json.member("mountPoint", partition.mount_point);
  json.member("isApfs", partition.is_apfs);
  json.member("isEncrypted", partition.is_encrypted);
  json.end_object();
}

void write_disk(JsonWriter& json, const DiskInfo& disk) {
  json.begin_object();
  json.member("identifier", disk.identifier);
  json.member("devicePath", disk.device_path);
  json.member("model", disk.model);
  json.member("transport", disk.transport);
  json.member("sizeBytes", disk.size_bytes);
  json.member("isInternal", disk.is_internal);
  json.member("isRemovable", disk.is_removable);
  json.member("isDiskImage", disk.is_disk_image);
  json.member("isSynthesized", disk.is_synthesized);
  json.member("hasApfs", disk.has_apfs);
  json.member("primaryMountPoint", disk.primary_mount_point);
  json.member("primaryVolumeName", disk.primary_volume_name);
  json.key("partitions");
  json.begin_array();
  for (const DiskPartitionInfo& partition : disk.partitions) write_partition(json, partition);
  json.end_array();
  json.end_object();
}

}  // namespace

void derive_disk_summary(DiskInfo& disk) {
  const auto& partitions = disk.partitions;
  const auto apfs = std::find_if(partitions.begin(), partitions.end(), [](const auto& p) { return p.is_apfs; });
  const auto mounted =
      std::find_if(partitions.begin(), partitions.end(), [](const auto& p) { return p.mount_point.has_value(); });
  disk.has_apfs = apfs != partitions.end();
  disk.primary_volume_name = disk.has_apfs ? std::optional(apfs->name) : std::nullopt;
  disk.primary_mount_point = mounted != partitions.end() ? mounted->mount_point : std::nullopt;
}

std::string disk_scan_json(const DiskScan& scan) {
  JsonWriter json;
  json.begin_object();
  json.member("os", scan.os);
  json.member("elevatedHint", scan.elevated_hint);
  json.key("disks");
  json.begin_array();
  for (const DiskInfo& disk : scan.disks) write_disk(json, disk);
  json.end_array();
  json.end_object();
  return std::move(json).text();
}

}  // namespace brackwen
