#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brackwen {

/// One partition of a discovered disk.
struct DiskPartitionInfo {
  std::string identifier;   ///< Names it for opening, e.g. "disk2p1" or "sdb2".
  std::string device_path;  ///< What opens it: the disk's path where the host cannot open partitions alone.
  std::string name;
  std::string fs_type;
  uint64_t size_bytes = 0;
  std::optional<std::string> mount_point;
  bool is_apfs = false;
  bool is_encrypted = false;
};

/// One disk, or an image that the host attached as one.
struct DiskInfo {
  std::string identifier;
  std::string device_path;
  std::string model;
  std::string transport;
  uint64_t size_bytes = 0;
  bool is_internal = false;
  bool is_removable = false;
  bool is_disk_image = false;
  bool is_synthesized = false;
  bool has_apfs = false;
  std::optional<std::string> primary_mount_point;  ///< Of the first partition that has one.
  std::optional<std::string> primary_volume_name;  ///< Of the first APFS partition.
  std::vector<DiskPartitionInfo> partitions;
};

/// What one disk discovery found. A discovery that failed has no disks, and is otherwise the same.
struct DiskScan {
  std::string os;
  std::optional<std::string> elevated_hint;
  std::vector<DiskInfo> disks;
};

/// Fills a disk's `has_apfs` and primary fields from its partitions.
void derive_disk_summary(DiskInfo& disk);

}  // namespace brackwen
