#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/host/host_system.h"
#include "brackwen-block/gpt.h"
#include "brackwen-platform/process.h"

namespace brackwen {

/// Reads a device's partition map; none when the device cannot be read.
using PartitionProbe = std::function<std::optional<PartitionMap>(const std::string& device_path)>;

/// The map that the block layer finds on a device.
std::optional<PartitionMap> probe_partition_map(const std::string& device_path);

/// The Linux host: disks from `lsblk`, opening through `xdg-open`, revealing through the file manager's D-Bus service
/// or else by opening the folder that holds the entry.
class LinuxHost final : public HostSystem {
 public:
  explicit LinuxHost(std::shared_ptr<const ProcessRunner> runner, PartitionProbe probe = probe_partition_map);

  DiskScan discover_disks() const override;
  TextResult<void> open_entry(const HostPath& path) const override;
  TextResult<void> reveal_entry(const HostPath& path) const override;
  std::string eject_advice(std::string_view device) const override;

 private:
  std::shared_ptr<const ProcessRunner> runner_;
  PartitionProbe probe_;
};

/// The scan that lsblk's JSON answer describes. Where lsblk knows no types (the host keeps no device database), the
/// device's own partition map is read through `probe`.
DiskScan read_lsblk_disks(const HostResult<ProcessOutcome>& answer, const PartitionProbe& probe);

/// A "file://" URI of an absolute path, with every byte but letters, digits, "-._~" and "/" percent-encoded.
std::string file_uri(const HostPath& path);

}  // namespace brackwen
