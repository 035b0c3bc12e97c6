#include <optional>

#include "app/overlay/merged_view.h"
#include "app/overlay/overlay.h"
#include "app/overlay/overlay_state.h"
#include "app/overlay/path_rules.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-core/services/visited_folders.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"
#include "brackwen-platform/file_system.h"

// Renames and transfers. A folder takes along what it holds as the merged view shows it, and a change that fails part
// way is taken back whole: the source stays where it was and no staged file is lost.

namespace brackwen {
namespace {

constexpr std::string_view kRootTransferText = "Birim kökü taşınamaz veya kopyalanamaz.";
constexpr std::string_view kRootRenameText = "Birim kökü yeniden adlandırılamaz.";
constexpr std::string_view kIntoItselfText = "Bir klasör kendi içine taşınamaz veya kopyalanamaz.";
constexpr std::string_view kTransferUnreadableText = "Dosya içeriği güvenli taslak katmanına kopyalanamadı.";
constexpr std::string_view kRenameUnreadableText = "Could not read file content for safe overlay rename.";

enum class SourceKind { StagedFile, VolumeFile, VolumeFolder, StagedFolder, Unreadable };

SourceKind kind_of(const ViewEntry& entry) {
  switch (entry.origin) {
    case EntryOrigin::StagedFile: return SourceKind::StagedFile;
    case EntryOrigin::StagedFolder: return SourceKind::StagedFolder;
    case EntryOrigin::Volume: break;
  }
  switch (entry.kind) {
    case EntryKind::Directory: return SourceKind::VolumeFolder;
    case EntryKind::File: return SourceKind::VolumeFile;
    default: return SourceKind::Unreadable;
  }
}

ContentWriter volume_file_writer(const Volume& volume, std::string path, std::string_view unreadable_text) {
  return [&volume, path = std::move(path), unreadable_text](AtomicFile& file) -> TextResult<void> {
    const auto content = volume.open_file(path);
    // A file kept elsewhere is no damage, and is named for what it is.
    if (!content && content.error().kind() == ApfsError::Kind::NotOnThisDisk) {
      return fail(fmt::format("'{}': {}", path, content.error().message()));
    }
    if (!content) return fail(std::string(unreadable_text));
    // A staged copy keeps no warning, and would pass zeros that the volume does not vouch for as the file's own.
    if (!content->warnings().empty()) return fail(fmt::format("'{}': {}", path, content->warnings().front()));
    if (auto copied = content->copy_to(file, false); !copied) {
      // A copy that cannot be written (a full disk, say) is no fault of the volume's, and the user must be told so.
      if (copied.error().kind() == ApfsError::Kind::Io) return fail(copied.error().message());
      return fail(std::string(unreadable_text));
    }
    return {};
  };
}

/// One entry below a folder that is carried along.
struct TreeItem {
  std::string relative;  ///< Below the folder, without a leading "/".
  std::string path;      ///< Where it is now.
  EntryOrigin origin;
  bool is_folder;
};

/// What the merged view shows below `folder`, a parent before its contents. Links and special files are left out, as
/// in an import; a folder of the volume that cannot be listed fails the whole.
TextResult<std::vector<TreeItem>> collect_tree(const MergedView& view, const ViewEntry& folder) {
  struct Pending {
    ViewEntry folder;
    std::string relative;
  };
  std::vector<TreeItem> items;
  std::vector<Pending> pending{{folder, ""}};
  VisitedFolders visited;
  while (!pending.empty()) {
    const Pending current = std::move(pending.back());
    pending.pop_back();
    for (MergedEntry& entry : TRY(view.children(current.folder))) {
      const EntryRecord& record = entry.record;
      if (record.kind != EntryKind::Directory && record.kind != EntryKind::File) continue;
      const bool is_folder = record.kind == EntryKind::Directory;
      std::string relative =
          current.relative.empty() ? record.name : fmt::format("{}/{}", current.relative, record.name);
      if (is_folder) {
        if (entry.origin == EntryOrigin::Volume) TRY(visited.enter(record.inode, record.path));
        pending.push_back({{record.path, record.kind, entry.origin}, relative});
      }
      items.push_back({std::move(relative), record.path, entry.origin, is_folder});
    }
  }
  return items;
}

/// Stages `items`, collected below a folder, below `target`; the folder itself is staged first.
TextResult<void> carry_tree(OverlayState& state, const Volume& volume, const std::string& target,
                            const std::vector<TreeItem>& items, std::string_view action, bool keep_origin,
                            std::string_view unreadable_text) {
  TRY(state.stage_folder(target));
  for (const TreeItem& item : items) {
    const std::string path = child_volume_path(target, item.relative);
    if (item.is_folder) {
      TRY(state.stage_folder(path));
      continue;
    }
    std::optional<std::string> renamed_from;
    if (keep_origin) renamed_from = item.path;
    const ContentWriter write = item.origin == EntryOrigin::StagedFile
                                    ? host_file_writer(state.staged_files.at(item.path).host_path)
                                    : volume_file_writer(volume, item.path, unreadable_text);
    TRY(state.stage_file(path, write, action, std::move(renamed_from)));
  }
  return {};
}

/// Copies a folder with what it holds to `target`.
TextResult<void> copy_folder(OverlayState& state, const MergedView& view, const Volume& volume, const ViewEntry& source,
                             const std::string& target, std::string_view action, bool keep_origin,
                             std::string_view unreadable_text) {
  const std::vector<TreeItem> items = TRY(collect_tree(view, source));
  return carry_tree(state, volume, target, items, action, keep_origin, unreadable_text);
}

struct Target {
  std::string path;
  bool unmoved = false;  ///< A move onto its own place.
};

// A target is taken when the view shows an entry there, as on a host folder: nothing is replaced or mixed with.
TextResult<Target> choose_target(const MergedView& view, TransferMode mode, const ViewEntry& source,
                                 const ViewEntry& dest_folder) {
  const std::string_view name = last_component(source.path);
  if (mode != TransferMode::Duplicate) {
    const std::optional<ViewEntry> there = TRY(view.child(dest_folder, name));
    if (!there) return Target{child_volume_path(dest_folder.path, name)};
    if (mode == TransferMode::Move && there->path == source.path) return Target{source.path, true};
  }
  for (uint32_t number = 1; number <= kMaxCopyNumber; ++number) {
    const std::string candidate = copy_name(name, number);
    if (!TRY(view.child(dest_folder, candidate))) return Target{child_volume_path(dest_folder.path, candidate)};
  }
  return fail("'{}' için boş bir kopya adı bulunamadı.", name);
}

TextResult<std::string> transfer_one(OverlayState& state, const Volume& volume, std::string_view source_text,
                                     std::string_view dest_text, TransferMode mode) {
  if (normalize_volume_path(source_text) == "/") return fail(std::string(kRootTransferText));
  const MergedView view(state, volume);
  const std::optional<ViewEntry> source = TRY(view.find(source_text));
  if (!source) return fail(not_found_text(normalize_volume_path(source_text)));
  const ViewEntry dest_folder =
      TRY(view.folder(mode == TransferMode::Duplicate ? parent_volume_path(source->path) : dest_text));

  Target target = TRY(choose_target(view, mode, *source, dest_folder));
  // A move onto its own place changes nothing, so there is nothing to read either.
  if (target.unmoved) return std::move(target.path);
  const SourceKind kind = kind_of(*source);
  if (kind == SourceKind::Unreadable) return fail(std::string(kTransferUnreadableText));
  const bool is_move = mode == TransferMode::Move;
  const std::string_view action = is_move ? "moved" : "added";

  switch (kind) {
    case SourceKind::StagedFile:
      if (is_move) {
        TRY(state.move_record(source->path, target.path, {{}, std::string(action), std::nullopt}));
        break;
      }
      TRY(state.stage_file(target.path, host_file_writer(state.staged_files.at(source->path).host_path), action));
      return std::move(target.path);
    case SourceKind::VolumeFile:
      TRY(state.stage_file(target.path, volume_file_writer(volume, source->path, kTransferUnreadableText), action));
      break;
    case SourceKind::VolumeFolder:
    case SourceKind::StagedFolder:
      if (is_at_or_below(target.path, source->path)) return fail(std::string(kIntoItselfText));
      TRY(copy_folder(state, view, volume, *source, target.path, action, false, kTransferUnreadableText));
      break;
    case SourceKind::Unreadable: break;
  }
  if (is_move) TRY(take_away(state, view, *source));
  return std::move(target.path);
}

}  // namespace

TextResult<MutationResult> Overlay::rename(const Volume& volume, std::string_view old_path, std::string_view new_name) {
  TRY(validate_entry_name(new_name));
  if (normalize_volume_path(old_path) == "/") return fail(std::string(kRootRenameText));

  Hold hold(*this, Hold::Copy);
  OverlayState& state = *state_;
  const MergedView view(state, volume);
  const std::optional<ViewEntry> old = TRY(view.find(old_path));
  if (!old) return fail(not_found_text(normalize_volume_path(old_path)));
  const ViewEntry folder = TRY(view.folder(parent_volume_path(old->path)));
  const std::string renamed = child_volume_path(folder.path, new_name);
  const auto answer = [&] { return MutationResult{std::string(kStagedChangeMode), renamed, 1, hold.summary()}; };
  if (renamed == old->path) return answer();
  // Another spelling of the entry's own name is a rename like any other; another entry's name is taken.
  if (const auto there = TRY(view.child(folder, new_name)); there && there->path != old->path) {
    return fail("'{}' adında bir öğe zaten var.", new_name);
  }

  StagedChange change(state);
  const SourceKind kind = kind_of(*old);
  switch (kind) {
    case SourceKind::StagedFile: TRY(state.move_record(old->path, renamed, {{}, "renamed", old->path})); break;
    case SourceKind::VolumeFile:
      TRY(state.stage_file(renamed, volume_file_writer(volume, old->path, kRenameUnreadableText), "renamed",
                           old->path));
      break;
    case SourceKind::VolumeFolder:
    case SourceKind::StagedFolder:
      TRY(copy_folder(state, view, volume, *old, renamed, "renamed", true, kRenameUnreadableText));
      break;
    case SourceKind::Unreadable: return fail(std::string(kRenameUnreadableText));
  }
  TRY(take_away(state, view, *old));
  change.keep();
  return answer();
}

TextResult<MutationResult> Overlay::transfer(const Volume& volume, std::span<const std::string> sources,
                                             std::string_view dest_dir, std::string_view mode) {
  const TransferMode transfer_mode = transfer_mode_from_text(mode);
  MutationResult result{std::string(kStagedChangeMode), std::string(dest_dir), 0, std::nullopt};
  for (const std::string& source : sources) {
    // Other requests may stage their changes between two sources.
    const Hold hold(*this, Hold::Copy);
    StagedChange change(*state_);
    result.affected_path = TRY(transfer_one(*state_, volume, source, dest_dir, transfer_mode));
    change.keep();
    ++result.count;
  }
  Hold hold(*this, Hold::Brief);
  result.overlay = hold.summary();
  return result;
}

}  // namespace brackwen
