#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include "brackwen-base/unicode.h"

namespace brackwen {

/// A path on the host, in the host's own bytes. Only its lexical operations are used: the disk is reached through
/// this layer's functions, which refuse a path that holds a NUL byte.
using HostPath = std::filesystem::path;

/// The path as valid UTF-8, for showing. It may no longer name the same entry, so never act on it.
inline std::string display_text(const HostPath& path) { return utf8_lossy(path.native()); }

/// Whether `path` is `folder` or lies below it, component by component. Meant for canonical paths.
inline bool is_within(const HostPath& path, const HostPath& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace brackwen
