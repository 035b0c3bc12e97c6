#include "app/overlay/overlay_state.h"

#include <algorithm>

#include "app/overlay/path_rules.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/stream_copy.h"

namespace brackwen {
namespace {

// The copies are plain text of volumes that may be encrypted.
constexpr uint32_t kStagedFilePermissions = 0600;

// A staged file may itself be called "a.part", so the temporary name of "a" must never replace what has that name.
const AtomicFileOptions kStagedFileOptions{.suffix = kPartialSuffix, .permissions = kStagedFilePermissions};

}  // namespace

const AtomicFileOptions& staged_file_options() { return kStagedFileOptions; }

ContentWriter bytes_writer(ByteView bytes) {
  return [bytes](AtomicFile& file) -> TextResult<void> {
    TRY(file.write(bytes));
    return {};
  };
}

ContentWriter host_file_writer(HostPath path) {
  return [path = std::move(path)](AtomicFile& file) -> TextResult<void> {
    const ReadOnlyFile source = TRY(ReadOnlyFile::open(path));
    TRY(copy_file_content(source, file, false));
    return {};
  };
}

void UndoLog::undo(OverlayState& state) {
  for (const std::string& path : files_) state.forget_file(path);
  for (const std::string& path : folders_) state.new_folders.erase(path);
  *this = {};
}

bool OverlayState::is_deleted(std::string_view path) const {
  if (deleted_paths.empty()) return false;
  const std::string normalized = normalize_volume_path(path);
  if (deleted_paths.contains(normalized)) return true;
  // The root hides nothing but itself, so only the folders between it and the path count.
  for (size_t slash = normalized.find('/', 1); slash != std::string::npos; slash = normalized.find('/', slash + 1)) {
    if (deleted_paths.contains(normalized.substr(0, slash))) return true;
  }
  return false;
}

TextResult<OpenFolder> OverlayState::ensure_staging_folder(const HostPath& folder) const {
  TRY(ensure_private_folder(staging_dir_.parent_path()));
  TRY(ensure_private_folder(staging_dir_));
  OpenFolder reached = TRY(OpenFolder::open(staging_dir_));
  for (const HostPath& component : folder.lexically_relative(staging_dir_)) {
    if (component == ".") continue;
    reached = TRY(enter_folder(reached, component.native(), Existing::Keep));
  }
  return reached;
}

TextResult<void> OverlayState::stage_folder(const std::string& path, UndoLog* undo) {
  const HostPath host_path = TRY(staged_host_path(staging_dir_, path));
  TRY(ensure_staging_folder(host_path));
  if (new_folders.insert(path).second && undo) undo->added_folder(path);
  return {};
}

TextResult<void> OverlayState::stage_file(const std::string& path, const ContentWriter& write, std::string_view action,
                                          std::optional<std::string> renamed_from, UndoLog* undo) {
  HostPath host_path = TRY(staged_host_path(staging_dir_, path));
  const OpenFolder folder = TRY(ensure_staging_folder(host_path.parent_path()));
  AtomicFile file = TRY(AtomicFile::create_in(folder, host_path.filename().native(), kStagedFileOptions));
  TRY(write(file));
  // The staging folder is ours, and the new content takes the old one's place.
  TRY(file.commit(Existing::Replace));
  record_file(path, std::move(host_path), action, std::move(renamed_from), undo);
  return {};
}

void OverlayState::record_file(const std::string& path, HostPath host_path, std::string_view action,
                               std::optional<std::string> renamed_from, UndoLog* undo) {
  StagedFile record{std::move(host_path), std::string(action), std::move(renamed_from)};
  if (staged_files.insert_or_assign(path, std::move(record)).second && undo) undo->added_file(path);
}

void OverlayState::hide(const std::string& path) {
  std::erase_if(deleted_paths, [&](const std::string& deleted) { return is_at_or_below(deleted, path); });
  deleted_paths.insert(path);
}

void OverlayState::forget_file(const std::string& path) {
  const auto found = staged_files.find(path);
  if (found == staged_files.end()) return;
  // A copy that stays behind is harmless: nothing refers to it, and the staging folder goes with the overlay.
  (void)remove_file(found->second.host_path);
  staged_files.erase(found);
}

void OverlayState::forget_at_or_below(std::string_view path) {
  const auto is_below = [&](const std::string& staged) { return is_at_or_below(staged, path); };
  std::vector<std::string> files;
  for (const auto& [staged, file] : staged_files) {
    if (is_below(staged)) files.push_back(staged);
  }
  for (const std::string& staged : files) forget_file(staged);
  std::erase_if(new_folders, is_below);
}

OverlaySummary OverlayState::summary() const {
  OverlaySummary summary;
  summary.staging_dir = display_text(staging_dir_);
  auto& changes = summary.changes;
  changes.reserve(new_folders.size() + staged_files.size() + deleted_paths.size());
  for (const std::string& path : new_folders) changes.push_back({path, "mkdir", 0, std::nullopt});
  for (const auto& [path, file] : staged_files) {
    const auto found = metadata(file.host_path);
    changes.push_back({path, file.action, found ? found->size : 0, file.renamed_from});
  }
  for (const std::string& path : deleted_paths) changes.push_back({path, "deleted", 0, std::nullopt});
  std::ranges::stable_sort(changes, {}, &OverlayChange::path);
  summary.change_count = changes.size();
  summary.active = summary.change_count > 0;
  return summary;
}

TextResult<void> OverlayState::reset(bool make_anew) {
  deleted_paths.clear();
  new_folders.clear();
  staged_files.clear();
  // The copies may be the plain text of an encrypted volume: the user must hear of any that stay.
  if (const auto removed = remove_tree(staging_dir_);
      !removed && !removed.error().is(std::errc::no_such_file_or_directory))
    return fail("Could not remove overlay staging folder {}: {}", staging_dir_.native(), removed.error().message());
  if (make_anew) TRY(ensure_staging_folder(staging_dir_));
  return {};
}

}  // namespace brackwen
