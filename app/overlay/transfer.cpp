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

// Renames and transfers. A folder takes along what it holds as the merged view shows it, and a change that fails half
// way is taken back whole: the source stays where it was and no staged file is lost.

namespace brackwen {
namespace {

constexpr std::string_view kRootTransferText = "Birim kökü taşınamaz veya kopyalanamaz.";
constexpr std::string_view kRootRenameText = "Birim kökü yeniden adlandırılamaz.";
constexpr std::string_view kIntoItselfText = "Bir klasör kendi içine taşınamaz veya kopyalanamaz.";
constexpr std::string_view kTransferUnreadableText = "Dosya içeriği güvenli taslak katmanına kopyalanamadı.";
constexpr std::string_view kRenameUnreadableText = "Could not read file content for safe overlay rename.";

/// The live view of the volume a change reads, opened on first use. One that cannot be opened or is locked has
/// nothing to give, as for an entry that only the overlay has.
class VolumeReader {
 public:
  VolumeReader(const Container& container, uint64_t index) : container_(container), index_(index) {}

  const Volume* get() {
    if (!opened_) {
      opened_ = true;
      if (auto volume = container_.open_volume(index_); volume && !volume->is_locked())
        volume_.emplace(std::move(*volume));
    }
    return volume_ ? &*volume_ : nullptr;
  }

 private:
  const Container& container_;
  uint64_t index_;
  bool opened_ = false;
  std::optional<Volume> volume_;
};

enum class SourceKind { StagedFile, VolumeFile, VolumeFolder, StagedFolder, Unreadable };

// In the order of the merged view: a staged file hides the volume's entry, and the volume's entry a staged folder.
SourceKind kind_of(const OverlayState& state, VolumeReader& volume, const std::string& path) {
  if (state.staged_files.contains(path)) return SourceKind::StagedFile;
  if (const Volume* reader = volume.get()) {
    if (const auto details = reader->entry_details(path)) {
      switch (details->entry.kind) {
        case EntryKind::Directory: return SourceKind::VolumeFolder;
        case EntryKind::File: return SourceKind::VolumeFile;
        default: return SourceKind::Unreadable;
      }
    }
  }
  return state.new_folders.contains(path) ? SourceKind::StagedFolder : SourceKind::Unreadable;
}

ContentWriter volume_file_writer(const Volume& volume, std::string path, std::string_view unreadable_text) {
  return [&volume, path = std::move(path), unreadable_text](AtomicFile& file) -> TextResult<void> {
    const auto content = volume.open_file(path);
    if (!content) return fail(std::string(unreadable_text));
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
TextResult<std::vector<TreeItem>> collect_tree(const OverlayState& state, VolumeReader& volume,
                                               const std::string& folder, bool in_volume) {
  struct Pending {
    std::string path;
    std::string relative;
    bool in_volume;
  };
  std::vector<TreeItem> items;
  std::vector<Pending> pending{{folder, "", in_volume}};
  VisitedFolders visited;
  while (!pending.empty()) {
    const Pending current = std::move(pending.back());
    pending.pop_back();

    std::vector<EntryRecord> listing;
    if (current.in_volume) {
      const Volume* reader = volume.get();
      if (reader == nullptr) return fail(std::string(kTransferUnreadableText));
      listing = TRY(reader->list_dir(current.path));
    }
    for (MergedEntry& entry : merged_children(state, current.path, std::move(listing))) {
      const EntryRecord& record = entry.record;
      if (record.kind != EntryKind::Directory && record.kind != EntryKind::File) continue;
      const bool is_folder = record.kind == EntryKind::Directory;
      std::string relative =
          current.relative.empty() ? record.name : fmt::format("{}/{}", current.relative, record.name);
      if (is_folder) {
        const bool child_in_volume = entry.origin == EntryOrigin::Volume;
        if (child_in_volume) TRY(visited.enter(record.inode, record.path));
        pending.push_back({record.path, relative, child_in_volume});
      }
      items.push_back({std::move(relative), record.path, entry.origin, is_folder});
    }
  }
  return items;
}

/// Stages `items`, collected below a folder, below `target`; the folder itself is staged first.
TextResult<void> carry_tree(OverlayState& state, VolumeReader& volume, const std::string& target,
                            const std::vector<TreeItem>& items, std::string_view action, bool keep_origin,
                            std::string_view unreadable_text, UndoLog& undo) {
  TRY(state.stage_folder(target, target, &undo));
  for (const TreeItem& item : items) {
    const std::string path = child_volume_path(target, item.relative);
    if (item.is_folder) {
      TRY(state.stage_folder(path, path, &undo));
      continue;
    }
    std::optional<std::string> renamed_from;
    if (keep_origin) renamed_from = item.path;
    if (item.origin == EntryOrigin::StagedFile) {
      TRY(state.stage_file(path, host_file_writer(state.staged_files.at(item.path).host_path), action,
                           std::move(renamed_from), &undo));
    } else {
      const Volume* reader = volume.get();
      if (reader == nullptr) return fail(std::string(unreadable_text));
      TRY(state.stage_file(path, volume_file_writer(*reader, item.path, unreadable_text), action,
                           std::move(renamed_from), &undo));
    }
  }
  return {};
}

/// Copies a folder with what it holds to `target`, or changes nothing.
TextResult<void> copy_folder(OverlayState& state, VolumeReader& volume, const std::string& source,
                             const std::string& target, bool in_volume, std::string_view action, bool keep_origin,
                             std::string_view unreadable_text) {
  const std::vector<TreeItem> items = TRY(collect_tree(state, volume, source, in_volume));
  UndoLog undo;
  if (auto carried = carry_tree(state, volume, target, items, action, keep_origin, unreadable_text, undo); !carried) {
    undo.undo(state);
    return carried;
  }
  return {};
}

/// The source is gone from view, and what was staged below it now lives at the target.
void retire_source(OverlayState& state, const std::string& source) {
  (void)state.stage_delete(source);
  state.forget_below(source);
}

/// Puts a staged file's copy at another path, without reading it.
TextResult<void> move_staged_copy(OverlayState& state, const std::string& from, const std::string& to,
                                  StagedFile record) {
  HostPath host_path = TRY(staged_host_path(state.staging_dir(), to));
  const OpenFolder into = TRY(state.ensure_staging_folder(host_path.parent_path()));
  const HostPath& copy = state.staged_files.at(from).host_path;
  // Within the staging area, which is ours: a copy staged at the new path gives way.
  TRY(TRY(OpenFolder::open(copy.parent_path()))
          .rename(copy.filename().native(), into, host_path.filename().native(),
                  /*replace=*/true));
  record.host_path = std::move(host_path);
  state.staged_files.erase(from);
  state.staged_files.insert_or_assign(to, std::move(record));
  state.deleted_paths.erase(to);
  return {};
}

struct Target {
  std::string path;
  bool unmoved = false;  ///< A move onto its own place.
};

// A target is taken when writing there would replace or mix with staged work. What only the volume has is not: the
// staged entry takes its place in the view.
TextResult<Target> choose_target(const OverlayState& state, TransferMode mode, const std::string& source,
                                 const std::string& dest_folder) {
  const std::string_view name = last_component(source);
  const auto taken = [&](const std::string& path) { return path == source || state.holds_staged_work(path); };
  std::string plain = join_volume_path(dest_folder, name);
  if (mode != TransferMode::Duplicate) {
    if (!taken(plain)) return Target{std::move(plain)};
    if (mode == TransferMode::Move && plain == source) return Target{source, true};
  }
  for (uint32_t number = 1; number <= kMaxCopyNumber; ++number) {
    std::string candidate = join_volume_path(dest_folder, copy_name(name, number));
    if (!taken(candidate)) return Target{std::move(candidate)};
  }
  return fail("'{}' için boş bir kopya adı bulunamadı.", name);
}

TextResult<std::string> transfer_one(OverlayState& state, VolumeReader& volume, std::string_view source_text,
                                     std::string_view dest_text, TransferMode mode) {
  const std::string source = normalize_volume_path(source_text);
  if (source == "/") return fail(std::string(kRootTransferText));
  const std::string dest_folder =
      mode == TransferMode::Duplicate ? parent_volume_path(source) : normalize_volume_path(dest_text);

  Target target = TRY(choose_target(state, mode, source, dest_folder));
  // A move onto its own place changes nothing, so there is nothing to read either.
  if (target.unmoved) return std::move(target.path);
  const SourceKind kind = kind_of(state, volume, source);
  if (kind == SourceKind::Unreadable) return fail(std::string(kTransferUnreadableText));
  const bool is_move = mode == TransferMode::Move;
  const std::string_view action = is_move ? "moved" : "added";

  switch (kind) {
    case SourceKind::StagedFile:
      if (is_move) {
        TRY(move_staged_copy(state, source, target.path, {{}, std::string(action), std::nullopt}));
        (void)state.stage_delete(source);
        return std::move(target.path);
      }
      TRY(state.stage_file(target.path, host_file_writer(state.staged_files.at(source).host_path), action));
      return std::move(target.path);
    case SourceKind::VolumeFile:
      TRY(state.stage_file(target.path, volume_file_writer(*volume.get(), source, kTransferUnreadableText), action));
      break;
    case SourceKind::VolumeFolder:
    case SourceKind::StagedFolder:
      if (is_at_or_below(target.path, source)) return fail(std::string(kIntoItselfText));
      TRY(copy_folder(state, volume, source, target.path, kind == SourceKind::VolumeFolder, action, false,
                      kTransferUnreadableText));
      break;
    case SourceKind::Unreadable: break;
  }
  if (is_move) retire_source(state, source);
  return std::move(target.path);
}

}  // namespace

TextResult<MutationResult> Overlay::rename(const Container& container, uint64_t volume_index, std::string_view old_path,
                                           std::string_view new_name) {
  TRY(validate_entry_name(new_name));
  const std::string old = normalize_volume_path(old_path);
  if (old == "/") return fail(std::string(kRootRenameText));
  std::string renamed = join_volume_path(parent_volume_path(old), new_name);

  Hold hold(*this, Hold::Copy);
  OverlayState& state = *state_;
  const auto answer = [&] { return MutationResult{std::string(kStagedChangeMode), renamed, 1, hold.summary()}; };
  if (renamed == old) return answer();
  // The container keeps its own entries whatever happens, but a staged file there would be the only copy of its work.
  if (state.holds_staged_file(renamed)) return fail("'{}' adında bir öğe zaten var.", new_name);

  VolumeReader volume(container, volume_index);
  const SourceKind kind = kind_of(state, volume, old);
  switch (kind) {
    case SourceKind::StagedFile: TRY(move_staged_copy(state, old, renamed, {{}, "renamed", old})); break;
    case SourceKind::VolumeFile:
      TRY(state.stage_file(renamed, volume_file_writer(*volume.get(), old, kRenameUnreadableText), "renamed", old));
      break;
    case SourceKind::VolumeFolder:
    case SourceKind::StagedFolder:
      TRY(copy_folder(state, volume, old, renamed, kind == SourceKind::VolumeFolder, "renamed", true,
                      kRenameUnreadableText));
      retire_source(state, old);
      break;
    case SourceKind::Unreadable: return fail(std::string(kRenameUnreadableText));
  }
  state.new_folders.erase(old);
  state.deleted_paths.insert(old);
  state.deleted_paths.erase(renamed);
  return answer();
}

TextResult<MutationResult> Overlay::transfer(const Container& container, uint64_t volume_index,
                                             std::span<const std::string> sources, std::string_view dest_dir,
                                             std::string_view mode) {
  const TransferMode transfer_mode = transfer_mode_from_text(mode);
  VolumeReader volume(container, volume_index);
  MutationResult result{std::string(kStagedChangeMode), std::string(dest_dir), 0, std::nullopt};
  for (const std::string& source : sources) {
    // Other requests may stage their changes between two sources.
    const Hold hold(*this, Hold::Copy);
    result.affected_path = TRY(transfer_one(*state_, volume, source, dest_dir, transfer_mode));
    ++result.count;
  }
  Hold hold(*this, Hold::Brief);
  result.overlay = hold.summary();
  return result;
}

}  // namespace brackwen
