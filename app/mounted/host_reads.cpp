#include "app/mounted/host_reads.h"

#include <array>

#include "app/mounted/path_guard.h"
#include "brackwen-base/date.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/services/name_matcher.h"
#include "brackwen-core/services/space_tally.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/read_only_file.h"

namespace brackwen {
namespace {

constexpr uint16_t kReportedMode = 0644;
constexpr size_t kMaxWalkDepth = 24;
constexpr size_t kDefaultSearchCap = 400;
constexpr size_t kMaxSearchCap = 2000;

constexpr std::array<std::string_view, 5> kSkippedSystemDirs = {"/dev", "/sys", "/proc", "/Volumes", "/System/Volumes"};

std::optional<std::string> iso_time(const std::optional<Timestamp>& time) {
  if (!time || time->seconds < 0) return std::nullopt;
  return format_rfc3339(*time);
}

/// A folder's entries with their names as text, which is how the page shows and sends them back.
struct Child {
  HostPath host_path;
  std::string name;
  std::string volume_path;
};

std::vector<Child> children_of(const HostPath& folder, std::string_view folder_path,
                               const std::vector<std::string>& names) {
  std::vector<Child> children;
  children.reserve(names.size());
  for (const std::string& name : names) {
    std::string text = utf8_lossy(name);
    std::string path = child_volume_path(folder_path, text);
    children.push_back({folder / name, std::move(text), std::move(path)});
  }
  return children;
}

bool is_real_folder(const HostPath& path) {
  const auto found = link_metadata(path);
  return found && found->kind == FileKind::Directory;
}

struct NameSearch {
  const NameMatcher& matcher;
  size_t cap;
  std::vector<EntryRecord> results;

  void walk(const HostPath& folder, std::string_view folder_path, size_t depth) {
    if (depth > kMaxWalkDepth || results.size() >= cap) return;
    const auto names = list_folder(folder);
    if (!names) return;
    for (Child& child : children_of(folder, folder_path, *names)) {
      if (results.size() >= cap) return;
      if (is_skipped_system_dir(child.host_path)) continue;
      if (matcher.matches(child.name)) {
        if (auto record = host_entry_record(child.host_path, child.name, child.volume_path)) {
          results.push_back(std::move(*record));
        }
      }
      if (is_real_folder(child.host_path)) walk(child.host_path, child.volume_path, depth + 1);
    }
  }
};

void walk_space_usage(SpaceTally& tally, const HostPath& folder, std::string_view folder_path, size_t depth) {
  const auto names = list_folder(folder);
  if (!names) return;
  for (const Child& child : children_of(folder, folder_path, *names)) {
    if (is_skipped_system_dir(child.host_path)) continue;
    const auto found = link_metadata(child.host_path);
    if (!found || found->kind == FileKind::Link) continue;
    if (found->kind == FileKind::Directory) {
      tally.enter_folder(child.name);
      // A folder 25 levels down is counted, and not read.
      if (depth < kMaxWalkDepth) walk_space_usage(tally, child.host_path, child.volume_path, depth + 1);
      tally.leave_folder();
    } else {
      tally.add_file(folder_path, child.name, found->size);
    }
  }
}

}  // namespace

bool is_skipped_system_dir(const HostPath& path) {
  const std::string text = display_text(path);
  return std::find(kSkippedSystemDirs.begin(), kSkippedSystemDirs.end(), text) != kSkippedSystemDirs.end();
}

TextResult<EntryRecord> host_entry_record(const HostPath& host_path, std::string name, std::string volume_path) {
  const FileMetadata found = TRY(link_metadata(host_path));
  EntryRecord record{
      .name = std::move(name),
      .path = std::move(volume_path),
      .alloced_bytes = found.size,
      .mode = kReportedMode,
      .created_iso = iso_time(found.created),
      .modified_iso = iso_time(found.modified),
      .accessed_iso = iso_time(found.accessed),
  };
  char type = '-';
  if (found.kind == FileKind::Link) {
    record.kind = EntryKind::Symlink;
    record.size_bytes = found.size;
    if (const auto target = read_link(host_path)) record.symlink_target = display_text(*target);
    type = 'l';
  } else if (found.kind == FileKind::Directory) {
    record.kind = EntryKind::Directory;
    type = 'd';
  } else {
    record.kind = EntryKind::File;
    record.size_bytes = found.size;
  }
  record.permissions = std::string(1, type) + "rw-r--r--";
  return record;
}

TextResult<std::vector<EntryRecord>> mounted_list_dir(const MountedSource& source, size_t volume_index,
                                                      std::string_view volume_path) {
  const ResolvedPath folder = TRY(resolve_mounted_path(source, volume_index, volume_path));
  const auto names = list_folder(folder.host_path);
  if (!names) return fail("Cannot read '{}': {}", display_text(folder.host_path), names.error().message());

  std::vector<EntryRecord> records;
  records.reserve(names->size());
  for (Child& child : children_of(folder.host_path, folder.volume_path, *names)) {
    if (auto record = host_entry_record(child.host_path, std::move(child.name), std::move(child.volume_path))) {
      records.push_back(std::move(*record));
    }
  }
  sort_in_entry_order(records);
  return records;
}

TextResult<EntryDetails> mounted_stat_entry(const MountedSource& source, size_t volume_index,
                                            std::string_view volume_path) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  const ResolvedPath entry = TRY(resolve_mounted_path(source, volume_index, volume_path, PathUse::Itself));
  const bool is_root = entry.volume_path == "/";
  std::string name = is_root ? volume.name : std::string(last_component(entry.volume_path));
  // The root is the folder that the mount point leads to, even where the mount point is a link.
  const HostPath described = is_root ? canonical_path(entry.host_path).value_or(entry.host_path) : entry.host_path;
  return EntryDetails{
      .entry = TRY(host_entry_record(described, std::move(name), entry.volume_path)),
      .nlink_or_children = 1,
  };
}

TextResult<std::vector<EntryRecord>> mounted_search(const MountedSource& source, size_t volume_index,
                                                    std::string_view start_path, const SearchOptions& options) {
  const ResolvedPath start = TRY(resolve_mounted_path(source, volume_index, start_path));
  const NameMatcher matcher = TRY(NameMatcher::create(options));
  NameSearch search{matcher, options.limit == 0 ? kDefaultSearchCap : std::min(options.limit, kMaxSearchCap), {}};
  search.walk(start.host_path, start.volume_path, 0);
  return std::move(search.results);
}

TextResult<SpaceReport> mounted_analyze_space(const MountedSource& source, size_t volume_index,
                                              std::string_view start_path) {
  const ResolvedPath start = TRY(resolve_mounted_path(source, volume_index, start_path));
  // Only the start folder's failure is an error; below it, what cannot be read counts for nothing.
  TRY(list_folder(start.host_path));
  SpaceTally tally(start.volume_path);
  walk_space_usage(tally, start.host_path, start.volume_path, 0);
  return std::move(tally).finish();
}

TextResult<MountedPreview> mounted_preview_read(const MountedSource& source, size_t volume_index,
                                                std::string_view volume_path, uint64_t start,
                                                const std::function<uint64_t(std::string_view name)>& budget_for) {
  const ResolvedPath entry = TRY(resolve_mounted_path(source, volume_index, volume_path, PathUse::Itself));
  MountedPreview preview{.name = std::string(last_component(entry.volume_path))};
  const FileMetadata found = TRY(link_metadata(entry.host_path));
  preview.total_size = found.size;
  // A link is described by itself, as its details are; where it leads is never read.
  if (found.kind == FileKind::Link) return preview;

  const ReadOnlyFile file = TRY(ReadOnlyFile::open(entry.host_path));
  const uint64_t want = std::min(start < found.size ? found.size - start : 0, budget_for(preview.name));
  preview.bytes = TRY(file.read_range(start, static_cast<size_t>(want)));
  return preview;
}

}  // namespace brackwen
