#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brackwen-core/volume/file_content.h"
#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/protected_path.h"

namespace brackwen {

struct ExportOptions {
  bool verify_sha256 = false;
  const CancelFlag* cancel = nullptr;
  ProtectedPath open_source;  ///< Nothing is written onto it or into it.
  /// What may be replaced of what the export finds on the host before it writes.
  ReplaceConsent consent;
};

struct ExportSummary {
  std::string destination;  ///< What was created; the destination folder when nothing was.
  std::vector<std::string> warnings;
  std::optional<std::string> sha256;  ///< Only of a single file.
  uint64_t files_exported = 0;
  uint64_t dirs_created = 0;
  uint64_t symlinks_exported = 0;  ///< Links met inside a tree. They are never written.
  uint64_t bytes_written = 0;
};

}  // namespace brackwen
