/*
 * Answers what stands at a path once the staged changes are laid over the volume. `find` walks a
 * path from the root one name at a time through `child`, which tries the staged tables first and
 * asks the volume only below a folder that is the volume's own. `folder` and `refuse_taken` turn
 * that answer into an error, `children` merges a whole listing, and `take_away` is the one
 * function here that changes the state.
 */
#include "app/overlay/merged_view.h"

#include <unordered_map>

#include "app/overlay/path_rules.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

// The name of `path` when it is an entry of `folder` itself, not one further below.
std::optional<std::string_view> name_in(std::string_view path, std::string_view folder) {
  // The slash check keeps a sibling with a longer name out. For the folder "/a" the prefix is 3:
  // "/a/b" gives "b", "/ab/c" fails because its third character is not a slash, and "/a/b/c"
  // leaves "b/c", which lies too deep.
  const size_t prefix = folder == "/" ? 1 : folder.size() + 1;
  if (path.size() <= prefix || !path.starts_with(folder) || path[prefix - 1] != '/') return std::nullopt;
  const std::string_view name = path.substr(prefix);
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  return name;
}

// These two kinds mean that nothing is there. Any other error must reach the caller, or an entry
// that could not be read would pass for a free name.
bool is_missing(const ApfsError& error) {
  return error.kind() == ApfsError::Kind::PathNotFound || error.kind() == ApfsError::Kind::NotADirectory;
}

}  // namespace

std::string not_found_text(std::string_view path) { return ApfsError::path_not_found(path).message(); }

std::optional<ViewEntry> MergedView::staged_child(const std::string& folder, std::string_view name) const {
  // Both tables are asked for the exact spelling before either is scanned, so a folder spelled
  // exactly so wins over a file that matches only when folded.
  const std::string exact = child_volume_path(folder, name);
  if (state_.staged_files.contains(exact)) return ViewEntry{exact, EntryKind::File, EntryOrigin::StagedFile};
  if (state_.new_folders.contains(exact)) return ViewEntry{exact, EntryKind::Directory, EntryOrigin::StagedFolder};

  const std::string wanted = rule_.folded(name);
  const auto matches = [&](const std::string& path) {
    const auto found = name_in(path, folder);
    return found && rule_.folded(*found) == wanted;
  };
  for (const auto& [path, file] : state_.staged_files) {
    if (matches(path)) return ViewEntry{path, EntryKind::File, EntryOrigin::StagedFile};
  }
  for (const std::string& path : state_.new_folders) {
    if (matches(path)) return ViewEntry{path, EntryKind::Directory, EntryOrigin::StagedFolder};
  }
  return std::nullopt;
}

TextResult<std::optional<ViewEntry>> MergedView::volume_entry(const std::string& path) const {
  const auto resolved = volume_.resolve_path(path);
  if (!resolved) {
    if (is_missing(resolved.error())) return std::nullopt;
    return fail(resolved.error().message());
  }
  // Checked with the resolved path, not the one asked for, so that another spelling of a deleted
  // name is hidden too.
  if (state_.is_deleted(resolved->path)) return std::nullopt;
  return ViewEntry{resolved->path, resolved->inode.kind(), EntryOrigin::Volume};
}

TextResult<std::optional<ViewEntry>> MergedView::child(const ViewEntry& folder, std::string_view name) const {
  if (!folder.is_folder()) return std::nullopt;
  if (auto staged = staged_child(folder.path, name)) return staged;
  // A staged folder holds nothing of the volume's: one that has the name of a hidden folder starts empty.
  if (folder.origin != EntryOrigin::Volume) return std::nullopt;
  return volume_entry(child_volume_path(folder.path, name));
}

TextResult<std::optional<ViewEntry>> MergedView::find(std::string_view path) const {
  // With no names to walk, the root itself is the answer. Each step continues from the stored path
  // and origin of the entry found, so below a staged folder only staged entries can match.
  ViewEntry entry{"/", EntryKind::Directory, EntryOrigin::Volume};
  for (const std::string& name : path_names(normalize_volume_path(path))) {
    auto found = TRY(child(entry, name));
    if (!found) return std::nullopt;
    entry = std::move(*found);
  }
  return entry;
}

TextResult<ViewEntry> MergedView::folder(std::string_view path) const {
  auto found = TRY(find(path));
  if (!found) return fail(not_found_text(normalize_volume_path(path)));
  if (!found->is_folder()) return fail(ApfsError::not_a_directory(found->path).message());
  return std::move(*found);
}

TextResult<void> MergedView::refuse_taken(const ViewEntry& folder, std::string_view name) const {
  if (TRY(child(folder, name))) return fail("'{}' adında bir öğe zaten var.", name);
  return {};
}

TextResult<void> take_away(OverlayState& state, const MergedView& view, const ViewEntry& entry) {
  // A staged file may stand over the volume's own, which must go with it.
  const std::optional<ViewEntry> under =
      entry.origin == EntryOrigin::Volume ? std::optional(entry) : TRY(view.volume_entry(entry.path));
  // The volume has been asked by now, so a failure there returns before anything is forgotten.
  state.forget_at_or_below(entry.path);
  // This is the volume's spelling, which may differ from the staged one and is what `volume_entry`
  // checks deletions against.
  if (under) state.hide(under->path);
  return {};
}

TextResult<std::vector<MergedEntry>> MergedView::children(const ViewEntry& folder) const {
  std::vector<EntryRecord> listing;
  if (folder.origin == EntryOrigin::Volume) {
    auto listed = volume_.list_dir(folder.path);
    if (!listed) return fail(listed.error().message());
    listing = std::move(*listed);
  }
  std::vector<MergedEntry> entries;
  entries.reserve(listing.size());
  std::unordered_map<std::string, size_t> by_path;
  const auto put = [&](EntryRecord record, EntryOrigin origin) {
    // The map holds each path's position in `entries`. With "/a" and "/b" listed at 0 and 1, a
    // staged file "/b" overwrites position 1 and the count stays 2.
    const auto [found, added] = by_path.try_emplace(record.path, entries.size());
    if (added) {
      entries.push_back({std::move(record), origin});
    } else {
      entries[found->second] = {std::move(record), origin};
    }
  };
  for (EntryRecord& record : listing) {
    if (!state_.is_deleted(record.path)) put(std::move(record), EntryOrigin::Volume);
  }
  for (const std::string& path : state_.new_folders) {
    if (name_in(path, folder.path) && !by_path.contains(path))
      put(staged_folder_record(path), EntryOrigin::StagedFolder);
  }
  // A staged file takes the place of the volume's entry that it was saved over.
  for (const auto& [path, file] : state_.staged_files) {
    if (name_in(path, folder.path)) put(staged_file_record(path, file), EntryOrigin::StagedFile);
  }
  return entries;
}

}  // namespace brackwen
