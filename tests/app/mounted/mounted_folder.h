#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "app/mounted/mounted_source.h"
#include "support/host_files.h"
#include "support/results.h"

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

/// A file system of its own at `path`, as a disk of its own would be; absent where this process may not mount.
class TmpfsMount {
 public:
  static std::optional<TmpfsMount> at(const std::filesystem::path& path, const char* options = "size=4m,mode=0777",
                                      unsigned long flags = 0) {  // NOLINT(google-runtime-int): the call's type
    std::filesystem::create_directories(path);
    if (::mount("tmpfs", path.c_str(), "tmpfs", flags, options) != 0) return std::nullopt;
    return TmpfsMount(path);
  }
  TmpfsMount(TmpfsMount&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TmpfsMount& operator=(TmpfsMount&&) = delete;
  ~TmpfsMount() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }

  /// As a user unmounts a disk: refused while anything holds a file or folder of it open.
  bool unmount() {
    if (::umount2(path_.c_str(), 0) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  explicit TmpfsMount(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace brackwen::test
