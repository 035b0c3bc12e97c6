#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace brackwen::test {

/// A file system of its own at `path` with `bytes` of room, as a disk of its own would be; absent where this process
/// may not mount.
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
