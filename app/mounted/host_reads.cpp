/*
 * Answers what the page asks of a mounted volume: a listing, one entry's details, a name search, a
 * space report and the bytes of a preview. Each request first resolves its volume path, then
 * describes names through a folder held open instead of walking a path again. The search and the
 * space report are recursive walks that share `child_of` and `enter`, and they collect warnings
 * where a listing would fail. Host names and shown names travel side by side in `Child`, because
 * the shown text may not lead back to the entry.
 */
#include "app/mounted/host_reads.h"

#include <array>

#include "app/mounted/path_guard.h"
#include "brackwen-base/date.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/services/name_matcher.h"
#include "brackwen-core/services/space_tally.h"
#include "brackwen-core/services/walk_warnings.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

// In octal this is rw-r--r--, which `host_entry_record` spells out again for `permissions`, so the
// two must change together. The host's own bits are not reported.
constexpr uint16_t kReportedMode = 0644;
// Counted from 0 at the start folder: depths 0 to 24 are read, and a folder found in one at depth
// 24 is only warned of. The limit bounds the recursion, and with it the number of folders held
// open at once.
constexpr size_t kMaxWalkDepth = 24;
constexpr size_t kDefaultSearchCap = 400;
constexpr size_t kMaxSearchCap = 2000;

// Whole paths, compared for equality. The walks test each name before going into it, so nothing
// below these is reached from above.
constexpr std::array<std::string_view, 5> kSkippedSystemDirs = {"/dev", "/sys", "/proc", "/Volumes", "/System/Volumes"};

// A time that is missing or has a negative second count gives no text; zero is still formatted.
std::optional<std::string> iso_time(const std::optional<Timestamp>& time) {
  if (!time || time->seconds < 0) return std::nullopt;
  return format_rfc3339(*time);
}

/// An entry of a folder that is being read, with its name as text, which is how the page shows and sends it back.
/// What it describes comes from the folder held open, never from its path.
struct Child {
  // The name exactly as the host listed it, used for every call on the open folder. `name` may
  // differ from it where the bytes are not valid UTF-8, and two host names may even share one
  // shown name.
  std::string host_name;
  HostPath host_path;
  std::string name;
  std::string volume_path;
  FileMetadata found;
};

/// What a name that the folder listed describes now: none when it went meanwhile, and an error when it is there and
/// cannot be read, which the caller names rather than show the folder as whole without it.
HostResult<std::optional<Child>> child_of(const OpenFolder& folder, const HostPath& host_path,
                                          std::string_view folder_path, const std::string& host_name) {
  // Three outcomes, which callers must test in this order: an error, then an empty optional for an
  // entry that went, then the child itself.
  auto found = folder.describe(host_name);
  if (!found) {
    if (leads_to_nothing(found.error())) return std::nullopt;
    return fail(found.error());
  }
  std::string name = utf8_lossy(host_name);
  // Needs `name` whole, so it is built before the return moves `name` away.
  std::string path = child_volume_path(folder_path, name);
  return Child{host_name, host_path / host_name, std::move(name), std::move(path), *found};
}

std::string unreadable_child_text(std::string_view folder_path, const std::string& host_name, const HostError& error) {
  return fmt::format("Could not read '{}': {}", child_volume_path(folder_path, utf8_lossy(host_name)), error.message());
}

std::string unreadable_folder_text(std::string_view folder_path, const HostError& error) {
  return fmt::format("Could not read folder '{}': {}", folder_path, error.message());
}

/// A folder of a walk, entered as the folder that it is now, never through a link that took its name meanwhile, with
/// its names; none when it went or is no longer a folder, and `warn` names it when it cannot be read.
template <class Warn>
std::optional<std::pair<OpenFolder, std::vector<std::string>>> enter(const OpenFolder& folder, const Child& child,
                                                                     Warn&& warn) {
  auto inner = folder.folder(child.host_name);
  if (!inner) {
    if (!leads_to_nothing(inner.error())) warn(unreadable_folder_text(child.volume_path, inner.error()));
    return std::nullopt;
  }
  // From here the folder is open, so a failure to list it is warned of whatever the error, unlike
  // a failure to open it.
  auto names = inner->names();
  if (!names) {
    warn(unreadable_folder_text(child.volume_path, names.error()));
    return std::nullopt;
  }
  // The folder is handed over with its names because they are described through it; it has to stay
  // open for as long as they are walked.
  return std::pair(std::move(*inner), std::move(*names));
}

// A target that cannot be read becomes none rather than an error, so the link itself is still
// reported.
std::optional<std::string> link_target_of(const OpenFolder& folder, const std::string& name) {
  const auto target = folder.link_target(name);
  return target ? std::optional(display_text(*target)) : std::nullopt;
}

// State of one search, shared by all levels of the recursion. The matcher is held by reference and
// must outlive it.
struct NameSearch {
  const NameMatcher& matcher;
  size_t cap;
  std::vector<EntryRecord> results;
  WalkWarnings warnings;

  // A folder's own record is added before anything below it, which gives the depth-first order.
  // `names` must be those of `folder`, and `host_path` and `folder_path` its two paths.
  void walk(const OpenFolder& folder, const std::vector<std::string>& names, const HostPath& host_path,
            std::string_view folder_path, size_t depth) {
    for (const std::string& host_name : names) {
      // Tested for each name, so when a deeper level fills the results, the levels above also stop
      // at their next name. Reaching the cap adds no warning.
      if (results.size() >= cap) return;
      // Comes before the description, so a skipped folder is neither touched nor offered as a
      // match.
      if (is_skipped_system_dir(host_path / host_name)) continue;
      auto described = child_of(folder, host_path, folder_path, host_name);
      if (!described) {
        warnings.add(unreadable_child_text(folder_path, host_name, described.error()));
        continue;
      }
      if (!*described) continue;
      const Child& child = **described;
      if (matcher.matches(child.name)) {
        // The target is read only for links that matched, which spares a host call for the others.
        const auto target = child.found.kind == FileKind::Link ? link_target_of(folder, host_name) : std::nullopt;
        results.push_back(host_entry_record(child.found, child.name, child.volume_path, target));
      }
      // Links have a kind of their own and so are not entered. The second test keeps a full search
      // from opening one more folder or warning of one that it would not have searched.
      if (child.found.kind != FileKind::Directory || results.size() >= cap) continue;
      // A folder whose own name matched is already among the results here; only its contents are
      // left out.
      if (depth >= kMaxWalkDepth) {
        warnings.add(fmt::format("Maximum folder depth ({}) reached at '{}': what it holds was not searched",
                                 kMaxWalkDepth, child.volume_path));
        continue;
      }
      const auto warn = [this](std::string text) { warnings.add(std::move(text)); };
      if (const auto inner = enter(folder, child, warn))
        walk(inner->first, inner->second, child.host_path, child.volume_path, depth + 1);
    }
  }
};

// Follows the same steps as the search's walk, but without a cap, since a total needs every file.
void walk_space_usage(SpaceTally& tally, const OpenFolder& folder, const std::vector<std::string>& names,
                      const HostPath& host_path, std::string_view folder_path, size_t depth) {
  const auto warn = [&tally](std::string text) { tally.warn(std::move(text)); };
  for (const std::string& host_name : names) {
    if (is_skipped_system_dir(host_path / host_name)) continue;
    auto described = child_of(folder, host_path, folder_path, host_name);
    if (!described) {
      warn(unreadable_child_text(folder_path, host_name, described.error()));
      continue;
    }
    // A link adds neither its own size nor that of its target, so a file is not counted again
    // through a link to it.
    if (!*described || (*described)->found.kind == FileKind::Link) continue;
    const Child& child = **described;
    // Whatever is neither a link nor a folder is added with the size that the host gave for it.
    if (child.found.kind != FileKind::Directory) {
      tally.add_file(folder_path, child.name, child.found.size);
      continue;
    }
    // Each `enter_folder` needs its `leave_folder`. The `continue`s all stand above this line, and
    // the depth limit and an unreadable folder both fall through to the end, so the tally is back
    // in the parent before the next name.
    tally.enter_folder(child.name);
    // A folder 25 levels down is counted, and not read.
    if (depth >= kMaxWalkDepth) {
      warn(fmt::format("Maximum folder depth ({}) reached at '{}': what it holds is not counted", kMaxWalkDepth,
                       child.volume_path));
    } else if (const auto inner = enter(folder, child, warn)) {
      walk_space_usage(tally, inner->first, inner->second, child.host_path, child.volume_path, depth + 1);
    }
    tally.leave_folder();
  }
}

// Used for the listing, whose errors name the host path; the search and the space report pass the
// host's error on as it is.
TextResult<OpenFolder> open_listed_folder(const ResolvedPath& folder) {
  auto opened = folder.entry.open_folder();
  if (!opened) return fail("Cannot read '{}': {}", display_text(folder.host_path), opened.error().message());
  return std::move(*opened);
}

}  // namespace

// Equality, not a prefix test: "/dev" is skipped while "/dev/fd" is not. A walk that starts inside
// such a folder is therefore not stopped by this.
bool is_skipped_system_dir(const HostPath& path) {
  const std::string text = display_text(path);
  return std::find(kSkippedSystemDirs.begin(), kSkippedSystemDirs.end(), text) != kSkippedSystemDirs.end();
}

// Single place where host metadata becomes a record, so listing, details and search agree.
// `alloced_bytes` takes the host's size for every kind, while `size_bytes` is set only for links
// and files.
EntryRecord host_entry_record(const FileMetadata& found, std::string name, std::string volume_path,
                              std::optional<std::string> link_target) {
  EntryRecord record{
      .name = std::move(name),
      .path = std::move(volume_path),
      .alloced_bytes = found.size,
      .mode = kReportedMode,
      .created_iso = iso_time(found.created),
      .modified_iso = iso_time(found.modified),
      .accessed_iso = iso_time(found.accessed),
  };
  // Stays '-' unless the entry is a link or a folder, so a FIFO or a device is shown as a file. A
  // folder ends up with "drw-r--r--".
  char type = '-';
  if (found.kind == FileKind::Link) {
    record.kind = EntryKind::Symlink;
    record.size_bytes = found.size;
    record.symlink_target = std::move(link_target);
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
  const OpenFolder listed = TRY(open_listed_folder(folder));
  const auto names = listed.names();
  if (!names) return fail("Cannot read '{}': {}", display_text(folder.host_path), names.error().message());

  std::vector<EntryRecord> records;
  records.reserve(names->size());
  // System folders are not left out here as they are in the walks: a listing of "/" shows "/dev"
  // if the host lists it.
  for (const std::string& host_name : *names) {
    auto described = child_of(listed, folder.host_path, folder.volume_path, host_name);
    if (!described) {
      return fail("Cannot read '{}': {}", display_text(folder.host_path / host_name), described.error().message());
    }
    if (!*described) continue;
    // Not const, so that the name and path can be moved into the record. Nothing may read them
    // from `child` after that.
    Child& child = **described;
    const auto target = child.found.kind == FileKind::Link ? link_target_of(listed, host_name) : std::nullopt;
    records.push_back(host_entry_record(child.found, std::move(child.name), std::move(child.volume_path), target));
  }
  // The host's order is not relied on; sorting comes last, once all records are there.
  sort_in_entry_order(records);
  return records;
}

TextResult<EntryDetails> mounted_stat_entry(const MountedSource& source, size_t volume_index,
                                            std::string_view volume_path) {
  // Fetched for its name alone, which stands in for the root's, as the path "/" has no last
  // component to show.
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, volume_path, PathUse::Itself));
  const HostEntry& entry = resolved.entry;
  // Resolving can succeed for a name that has no entry, so this has to come before `metadata()` is
  // used.
  if (!entry.exists()) return fail(HostError(std::errc::no_such_file_or_directory));
  // "/docs/a.txt" is named "a.txt", and "/" takes the volume's name.
  const bool is_root = resolved.volume_path == "/";
  std::string name = is_root ? volume.name : std::string(last_component(resolved.volume_path));
  std::optional<std::string> target;
  if (entry.metadata().kind == FileKind::Link) {
    if (const auto said = entry.link_target()) target = display_text(*said);
  }
  return EntryDetails{
      .entry = host_entry_record(entry.metadata(), std::move(name), resolved.volume_path, std::move(target)),
      .nlink_or_children = 1,
  };
}

TextResult<SearchResults> mounted_search(const MountedSource& source, size_t volume_index, std::string_view start_path,
                                         const SearchOptions& options) {
  const ResolvedPath start = TRY(resolve_mounted_path(source, volume_index, start_path));
  const NameMatcher matcher = TRY(NameMatcher::create(options));
  // A limit of 0 means none was given and becomes 400; 50 stays 50, and 5000 is cut to 2000.
  // `matcher` is declared first because the search refers to it.
  NameSearch search{matcher, options.limit == 0 ? kDefaultSearchCap : std::min(options.limit, kMaxSearchCap), {}, {}};
  // A start folder that cannot be read fails the search, which would otherwise say that nothing matched.
  const OpenFolder folder = TRY(start.entry.open_folder());
  search.walk(folder, TRY(folder.names()), start.host_path, start.volume_path, 0);
  return SearchResults{std::move(search.results), std::move(search.warnings).finish()};
}

TextResult<SpaceReport> mounted_analyze_space(const MountedSource& source, size_t volume_index,
                                              std::string_view start_path) {
  const ResolvedPath start = TRY(resolve_mounted_path(source, volume_index, start_path));
  // Only the start folder's failure is an error; below it, what cannot be read counts for nothing, and is named.
  const OpenFolder folder = TRY(start.entry.open_folder());
  const std::vector<std::string> names = TRY(folder.names());
  // Rooted at the start folder, not at the volume, so the walk begins with no `enter_folder` for
  // the start itself.
  SpaceTally tally(start.volume_path);
  walk_space_usage(tally, folder, names, start.host_path, start.volume_path, 0);
  return std::move(tally).finish();
}

TextResult<MountedPreview> mounted_preview_read(const MountedSource& source, size_t volume_index,
                                                std::string_view volume_path, uint64_t start,
                                                const std::function<uint64_t(std::string_view name)>& budget_for) {
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, volume_path, PathUse::Itself));
  const HostEntry& entry = resolved.entry;
  if (!entry.exists()) return fail(HostError(std::errc::no_such_file_or_directory));
  // For a link this is the whole answer: its name, its own size and no bytes.
  MountedPreview preview{.name = std::string(last_component(resolved.volume_path)),
                         .total_size = entry.metadata().size};
  // A link is described by itself, as its details are; where it leads is never read.
  if (entry.metadata().kind == FileKind::Link) return preview;

  // The size and the bytes are those of the one file that is open.
  const ReadOnlyFile file = TRY(entry.open_file());
  // Replaces the size described earlier, since the file may have changed, or another taken its
  // name, before it was opened.
  preview.total_size = file.size();
  // With a size of 1000, a start of 900 and a budget of 512, 100 bytes are read. A start at or
  // past the end gives 0 instead of letting the unsigned subtraction wrap round.
  const uint64_t want = std::min(start < file.size() ? file.size() - start : 0, budget_for(preview.name));
  preview.bytes = TRY(file.read_range(start, static_cast<size_t>(want)));
  return preview;
}

}  // namespace brackwen
