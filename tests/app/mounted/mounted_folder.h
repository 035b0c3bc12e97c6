#pragma once

#include <filesystem>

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

}  // namespace brackwen::test
