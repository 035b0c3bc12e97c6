#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/host/host_system.h"
#include "brackwen-platform/process.h"

namespace brackwen {

/// The shell's "open" of an entry: the value that the shell answers, where 32 or less means failure.
using ShellOpen = std::function<int64_t(const HostPath& path)>;

/// The Windows host: disks from PowerShell's storage cmdlets, opening through the shell, revealing through Explorer.
class WindowsHost final : public HostSystem {
 public:
  WindowsHost(std::shared_ptr<const ProcessRunner> runner, ShellOpen shell_open);

  DiskScan discover_disks() const override;
  TextResult<void> open_entry(const HostPath& path) const override;
  TextResult<void> reveal_entry(const HostPath& path) const override;
  std::string eject_advice(std::string_view device) const override;

 private:
  std::shared_ptr<const ProcessRunner> runner_;
  ShellOpen shell_open_;
};

/// The query that lists the disks and their partitions as JSON.
extern const std::string_view kWindowsDiskScript;

constexpr std::string_view kWindowsElevatedHint =
    "Opening physical APFS drives (\\\\.\\PhysicalDriveN) on Windows requires Administrator privileges.";

/// The scan that PowerShell's answer describes; none of its disks when the query failed or answered nonsense.
DiskScan read_windows_disks(const HostResult<ProcessOutcome>& answer);

/// The command line that hands `request` to a Windows program, whose start-up code splits it back into exactly these
/// arguments.
std::string windows_command_line(const ProcessRequest& request);

}  // namespace brackwen
