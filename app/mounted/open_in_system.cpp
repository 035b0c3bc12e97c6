#include "app/mounted/open_in_system.h"

#include "app/mounted/path_guard.h"

namespace brackwen {

TextResult<void> open_mounted_entry_in_os(const MountedSource& source, size_t volume_index,
                                          std::string_view volume_path, bool reveal_only, const HostSystem& host) {
  // Opening follows links, so the guard judges the entry by where it leads.
  const ResolvedPath entry = TRY(resolve_mounted_path(source, volume_index, volume_path));
  // The program is given where the entry that passed lies now.
  const auto canonical = entry.entry.current_path();
  if (!canonical) return fail(std::string(kEntryNotOnDisk));
  return reveal_only ? host.reveal_entry(*canonical) : host.open_entry(*canonical);
}

}  // namespace brackwen
