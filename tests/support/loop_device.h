#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "brackwen-platform/descriptor.h"

namespace brackwen::test {

/// An image attached read-only as a real block device. The system detaches it when its last user has gone.
class LoopDevice {
 public:
  /// Absent where this user or this machine cannot make one; a test then skips.
  static std::optional<LoopDevice> attach(const std::filesystem::path& image, uint32_t sector_size = 512);

  const std::filesystem::path& path() const { return path_; }

 private:
  LoopDevice(std::filesystem::path path, Descriptor device) : path_(std::move(path)), device_(std::move(device)) {}

  std::filesystem::path path_;
  Descriptor device_;
};

}  // namespace brackwen::test
