#pragma once

#include <string>
#include <string_view>

#include "app/host/disk_scan.h"
#include "brackwen-base/result.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// What the application asks of the system that it runs on. Safe to use from several threads.
class HostSystem {
 public:
  virtual ~HostSystem() = default;

  /// The disks and disk images that the host has. Never fails: a failed discovery has no disks.
  virtual DiskScan discover_disks() const = 0;

  /// Opens an existing entry, given by its canonical path, with the program that the host associates with it. Does not
  /// wait for that program.
  virtual TextResult<void> open_entry(const HostPath& path) const = 0;

  /// Shows an existing entry, given by its canonical path, selected in the file manager.
  virtual TextResult<void> reveal_entry(const HostPath& path) const = 0;

  /// What to tell a user who wants to eject `device`, a disk that is not internal.
  virtual std::string eject_advice(std::string_view device) const = 0;
};

/// The host that the application runs on.
const HostSystem& running_host();

}  // namespace brackwen
