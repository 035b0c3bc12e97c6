#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brackwen {

struct SpaceItem {
  std::string path;
  std::string name;
  uint64_t size_bytes = 0;
  uint64_t file_count = 0;
  double percent = 0;
};

struct ExtensionTotal {
  std::string extension;  ///< With its '.', or "(no ext)".
  uint64_t count = 0;
  uint64_t total_bytes = 0;
  double percent = 0;
};

/// The logical sizes of the regular files below one folder. Each list has the largest first.
struct SpaceReport {
  std::string root_path;
  std::vector<SpaceItem> top_folders;  ///< Direct sub-folders only.
  std::vector<SpaceItem> top_files;
  std::vector<ExtensionTotal> by_extension;
  uint64_t total_bytes = 0;
  uint64_t total_files = 0;
  uint64_t total_dirs = 0;
  std::vector<std::string> warnings;  ///< What the walk could not count, and where the depth limit stopped it.
};

}  // namespace brackwen
