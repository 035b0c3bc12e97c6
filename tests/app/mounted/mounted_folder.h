#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "app/mounted/mounted_source.h"
#include "support/host_files.h"
#include "support/results.h"
#include "support/tmpfs_mount.h"

namespace brackwen::test {

/// A host folder opened as a mounted volume, with a folder beside it that nothing may reach.
struct MountedFolder {
  TempFolder folder;
  std::filesystem::path root = folder / "volume";
  std::filesystem::path outside = folder / "outside";
  std::shared_ptr<const MountedSource> source;

  MountedFolder() {
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(outside);
    source = must(open_mounted_source(root.string()));
  }

  std::filesystem::path operator/(const std::filesystem::path& relative) const { return root / relative; }
};

/// A host that records what it was asked to open or reveal, and opens nothing.
class RecordingHost final : public HostSystem {
 public:
  DiskScan discover_disks() const override { return {}; }
  TextResult<void> open_entry(const HostPath& path) const override {
    opened.push_back(path);
    return {};
  }
  TextResult<void> reveal_entry(const HostPath& path) const override { return open_entry(path); }
  std::string eject_advice(std::string_view) const override { return {}; }

  mutable std::vector<HostPath> opened;
};

}  // namespace brackwen::test
