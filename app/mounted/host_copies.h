#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/mounted/mounted_source.h"
#include "brackwen-core/services/export.h"

// Copies on a mounted volume, straight on the host's files: out of the volume, inside it, and into it. Volume paths
// pass the path guard; the host paths that the user chose (the export's destination, the imported files) are used as
// they are. A copy never leaves part of a file under the final name, and never reports success for what it left out.

namespace brackwen {

/// Copies an entry of the volume into a host folder, creating it. A folder's files that cannot be read, and its
/// folders that cannot be listed, are warnings; links are skipped with a warning; a write into the destination that
/// fails ends the export with a text that says what was written. What exists on the host before anything is written
/// refuses the export, unless the consent agrees to it, and a folder where a file goes, a file where a folder goes or a
/// tree too deep refuses it whatever the consent says; what it does not list, and what appears while the export runs,
/// is never replaced, and is a warning.
TextResult<ExportSummary> mounted_export_path(const MountedSource& source, size_t volume_index,
                                              std::string_view volume_path, const HostPath& destination,
                                              bool with_digest, const ReplaceConsent& consent = {});

struct TransferOutcome {
  std::string affected_path;
  uint64_t count = 0;
};

/// "move" moves the entries into `destination`, "duplicate" copies each beside itself under a free " copy" name, and
/// any other mode copies them into `destination`, under a free name when theirs is taken. Nothing is ever replaced. A
/// move between file systems removes a source only once all of it is on the disk at the destination, and then only
/// what it copied and is still as it was: what changed or arrived at the source meanwhile stays there, and the move
/// fails naming it. A move that fails removes only what it wrote. The first failure ends the call; what was done for
/// the sources before it stays done.
TextResult<TransferOutcome> mounted_transfer_entries(const MountedSource& source, size_t volume_index,
                                                     const std::vector<std::string>& sources,
                                                     std::string_view destination, std::string_view mode);

struct ImportOutcome {
  uint64_t count = 0;                 ///< Files copied, an empty folder counting as one.
  std::vector<std::string> warnings;  ///< Each entry left out, named.
};

/// Copies host files and folders into a folder of the volume, merging into folders of the same names; a folder where a
/// file goes, or a file where a folder goes, refuses the import before anything is written. What exists there before
/// anything is written refuses it, unless the consent agrees to it; what it does not list, and what appears while the
/// import runs, is never replaced: the rest is written, and then the import fails naming it. Links, devices, FIFOs and
/// sockets, chosen or inside a chosen folder, are left out, each named in the warnings.
TextResult<ImportOutcome> mounted_import_files(const MountedSource& source, size_t volume_index,
                                               std::string_view destination, const std::vector<HostPath>& host_paths,
                                               const ReplaceConsent& consent = {});

/// The first free name of the " copy", " copy 2" ... " copy 999" series, then "{}.copy"; none when all are taken.
std::optional<std::string> free_copy_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace brackwen
