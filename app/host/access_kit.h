#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brackwen-base/result.h"
#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/host_error.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// One file of the portable access kit: a README and the helper scripts for Windows and Linux.
struct KitFile {
  std::string_view name;
  std::string_view content;
  bool runnable = false;  ///< A script to be run as it is, with its run bits.
};

/// The kit's files, in the order in which they are written.
std::span<const KitFile> access_kit_files();

/// Where the application's executables for other systems lie: the folder that `BRACKWEN_DIST_DIR` names, else a
/// "dist-releases" folder in the executable's folder or one of its four nearest ancestors.
std::optional<HostPath> find_dist_dir();

/// The same from the variable's value and the executable's path, for tests.
std::optional<HostPath> find_dist_dir(const std::optional<std::string>& configured,
                                      const HostResult<HostPath>& executable);

/// Writes the kit into `destination`, creating it, and copies there the executables that `dist_dir` holds. Answers the
/// paths written: the kit's files, then the executables. What it would replace there refuses it before anything is
/// written, unless the consent agrees to it; a folder in the way always does. The first file that cannot be written
/// ends it with the host's error; the files written before stay. One that the consent does not list, or that appears
/// meanwhile, is kept: the rest is written, and then the kit fails naming it.
TextResult<std::vector<std::string>> write_portable_access_kit(
    const HostPath& destination, const ReplaceConsent& consent = {},
    const std::optional<HostPath>& dist_dir = find_dist_dir());

}  // namespace brackwen
