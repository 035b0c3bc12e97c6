#pragma once

#include <optional>

#include "brackwen-platform/file_system.h"

namespace brackwen {

/// An image, a disk or a bundle folder that must never be written to, recognised under any of its names.
class ProtectedPath {
 public:
  /// Protects nothing.
  ProtectedPath() = default;

  /// Protects what `path` leads to now.
  explicit ProtectedPath(const HostPath& path);

  /// Whether `path`, which need not exist, leads to the protected entry or into it.
  bool covers(const HostPath& path) const;

 private:
  std::optional<FileId> id_;
  bool is_folder_ = false;
};

}  // namespace brackwen
