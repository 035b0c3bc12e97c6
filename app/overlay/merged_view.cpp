#include "app/overlay/merged_view.h"

#include <unordered_map>

#include "app/overlay/path_rules.h"

namespace brackwen {

std::vector<MergedEntry> merged_children(const OverlayState& state, const std::string& folder,
                                         std::vector<EntryRecord> listing) {
  std::vector<MergedEntry> entries;
  std::unordered_map<std::string, size_t> by_path;
  const auto put = [&](EntryRecord record, EntryOrigin origin) {
    const auto [found, added] = by_path.try_emplace(record.path, entries.size());
    if (added) {
      entries.push_back({std::move(record), origin});
    } else {
      entries[found->second] = {std::move(record), origin};
    }
  };

  for (EntryRecord& record : listing) {
    if (!state.is_deleted(record.path)) put(std::move(record), EntryOrigin::Volume);
  }
  for (const std::string& path : state.new_folders) {
    if (parent_volume_path(path) != folder || by_path.contains(path) || state.is_deleted(path)) continue;
    put(staged_folder_record(path), EntryOrigin::StagedFolder);
  }
  for (const auto& [path, file] : state.staged_files) {
    if (parent_volume_path(path) != folder || state.is_deleted(path)) continue;
    put(staged_file_record(path, file), EntryOrigin::StagedFile);
  }
  return entries;
}

}  // namespace brackwen
