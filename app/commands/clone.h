#pragma once

#include <string>

#include "app/commands/record_json.h"
#include "brackwen-base/result.h"
#include "brackwen-core/volume/file_content.h"
#include "brackwen-platform/protected_path.h"

namespace brackwen {

/// Copies the whole disk that `source_path` holds (a UDIF image or a sparse bundle expanded) into a raw image file,
/// which appears complete or not at all. The destination's missing folders are created. It refuses, before writing
/// anything, a destination that is the source, lies inside it, is a device, or is what `protect` covers.
TextResult<CloneSummary> clone_image(const std::string& source_path, const std::string& dest_path, bool verify_sha256,
                                     const CancelFlag* cancel = nullptr, const ProtectedPath& protect = {});

}  // namespace brackwen
