/*
 * Keeps the staged deletions, new folders and files in three tables beside their copies on disk,
 * and lets a group of edits be taken back as one. While a `StagedChange` is open, each table edit
 * logs a step with what was there before. Undoing walks those steps backwards; keeping drops that
 * way back and only then removes replaced copies and renames moved ones, work that the steps could
 * not reverse. A new copy is written and committed before its record goes in, so a failed write
 * leaves the tables as they were.
 */
#include "app/overlay/overlay_state.h"

#include <algorithm>
#include <unordered_set>

#include "app/overlay/path_rules.h"
#include "brackwen-base/encoding.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/random.h"
#include "brackwen-platform/stream_copy.h"

namespace brackwen {
namespace {

// The copies are plain text of volumes that may be encrypted.
constexpr uint32_t kStagedFilePermissions = 0600;

// A fresh name for a copy beside one that has its staging path.
constexpr size_t kCopyNameBytes = 8;

// A staged file may itself be called "a.part", so the temporary name of "a" must never replace what has that name.
const AtomicFileOptions kStagedFileOptions{.suffix = kPartialSuffix, .permissions = kStagedFilePermissions};

}  // namespace

const AtomicFileOptions& staged_file_options() { return kStagedFileOptions; }

// The lambda captures the view, so the bytes behind it have to last until the writer has run.
ContentWriter bytes_writer(ByteView bytes) {
  return [bytes](AtomicFile& file) -> TextResult<void> {
    TRY(file.write(bytes));
    return {};
  };
}

// The source is opened when the writer runs, not here, so it must still exist by then. A failed
// open or copy makes `stage_file` return before it records anything.
ContentWriter host_file_writer(HostPath path) {
  return [path = std::move(path)](AtomicFile& file) -> TextResult<void> {
    const ReadOnlyFile source = TRY(ReadOnlyFile::open(path));
    TRY(copy_file_content(source, file, false));
    return {};
  };
}

// From here `log` and `leave` reach this change through the state. With none open, an edit cannot
// be taken back and a dropped copy goes at once.
StagedChange::StagedChange(OverlayState& state) : state_(state) { state_.change_ = this; }

StagedChange::~StagedChange() {
  if (!kept_) undo();
  state_.change_ = nullptr;
}

void StagedChange::undo() {
  state_.change_ = nullptr;
  // Newest first, since one path may have several steps. Hiding "/a" when it is already deleted
  // logs "was there", then "was not there"; backwards that erases and then inserts it, so it stays
  // deleted. Forwards it would be lost.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    switch (step->kind) {
      case Step::Folder:
        if (step->was_there)
          state_.new_folders.insert(step->path);
        else
          state_.new_folders.erase(step->path);
        break;
      case Step::Deletion:
        if (step->was_there)
          state_.deleted_paths.insert(step->path);
        else
          state_.deleted_paths.erase(step->path);
        break;
      // An empty `previous` means that the path had no record, so the one added since is erased.
      case Step::File:
        if (step->previous)
          state_.staged_files.insert_or_assign(step->path, std::move(*step->previous));
        else
          state_.staged_files.erase(step->path);
        break;
      // Written under a name that nothing else had: removing it takes nothing from anyone.
      case Step::Copy: (void)remove_file(HostPath(step->path)); break;
    }
  }
  steps_.clear();
}

void StagedChange::keep() {
  kept_ = true;
  state_.change_ = nullptr;
  if (!left_.empty()) {
    // A copy that a record moved to another path is still that record's.
    std::unordered_set<std::string> in_use;
    for (const auto& [path, file] : state_.staged_files) in_use.insert(file.host_path.native());
    // A copy that stays behind is harmless: nothing refers to it, and the staging folder goes with the overlay.
    for (const HostPath& copy : left_) {
      if (!in_use.contains(copy.native())) (void)remove_file(copy);
    }
  }
  // After the removals, because `settle_copy` never replaces a file: a dropped copy still under
  // the target name would block the move. Moves of one file may chain. After "/a" to "/b" to "/c",
  // the first finds no record at "/b" and does nothing, and the second takes the copy straight to
  // its place for "/c".
  for (const Move& move : moves_) state_.settle_copy(move.path, move.from, move.host_path);
}

// Costs one lookup per level of the path, however many deletions there are: "/a/b/c" is looked up
// whole, then as "/a", then as "/a/b".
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

// `folder` has to be the staging folder or lie below it. Each name is entered from the folder
// already held open, not by a full path from the top.
TextResult<OpenFolder> OverlayState::ensure_staging_folder(const HostPath& folder) const {
  TRY(ensure_private_folder(staging_dir_.parent_path()));
  TRY(ensure_private_folder(staging_dir_));
  OpenFolder reached = TRY(OpenFolder::open(staging_dir_));
  for (const HostPath& component : folder.lexically_relative(staging_dir_)) {
    // The relative path of the staging folder to itself is ".", which is what `reset` brings
    // about.
    if (component == ".") continue;
    reached = TRY(enter_folder(reached, component.native(), Existing::Keep));
  }
  return reached;
}

void OverlayState::log(StagedChange::Step step) {
  if (change_ != nullptr) change_->steps_.push_back(std::move(step));
}

void OverlayState::leave(const HostPath& copy) {
  if (change_ != nullptr) {
    change_->left_.push_back(copy);
  } else {
    (void)remove_file(copy);
  }
}

TextResult<void> OverlayState::stage_folder(const std::string& path) {
  const HostPath host_path = TRY(staged_host_path(staging_dir_, path));
  TRY(ensure_staging_folder(host_path));
  // Only a real insertion is logged. A step for a folder that an earlier change staged would make
  // undo erase that change's entry. Undo takes back the table entry, not the directory on disk.
  if (new_folders.insert(path).second) log({StagedChange::Step::Folder, path});
  return {};
}

TextResult<HostPath> OverlayState::new_copy_path(const std::string& path, const OpenFolder& folder) const {
  const HostPath staged = TRY(staged_host_path(staging_dir_, path));
  std::string name = staged.filename().native();
  // A name that was ever taken stays so until the change that freed it is kept: it may have to come back.
  while (TRY(target_state(folder, name)) != TargetState::Missing) {
    // Eight random bytes make 16 hex digits. The name need not resemble the entry's, since the
    // record is what ties a copy to its path.
    name = fmt::format("brackwen-{}", hex_lower(TRY(random_bytes(kCopyNameBytes))));
  }
  return staged.parent_path() / name;
}

TextResult<void> OverlayState::stage_file(const std::string& path, const ContentWriter& write, std::string_view action,
                                          std::optional<std::string> renamed_from) {
  const HostPath staged = TRY(staged_host_path(staging_dir_, path));
  const OpenFolder folder = TRY(ensure_staging_folder(staged.parent_path()));
  HostPath host_path = TRY(new_copy_path(path, folder));
  AtomicFile file = TRY(AtomicFile::create_in(folder, host_path.filename().native(), kStagedFileOptions));
  TRY(write(file));
  TRY(file.commit(Existing::Keep));
  record_new_copy(path, std::move(host_path), action, std::move(renamed_from));
  return {};
}

void OverlayState::record_new_copy(const std::string& path, HostPath host_path, std::string_view action,
                                   std::optional<std::string> renamed_from) {
  // Logged before the record, so that undo puts the old record back first and then removes the
  // copy. It also has to read `host_path` before the next line moves it away.
  log({StagedChange::Step::Copy, host_path.native()});
  set_record(path, {std::move(host_path), std::string(action), std::move(renamed_from)});
}

// `from` must have a record: it is used without a check. The caller's `record` supplies the action
// and the origin, while its `host_path` is overwritten with that of the existing copy.
TextResult<void> OverlayState::move_record(const std::string& from, const std::string& to, StagedFile record) {
  const HostPath target = TRY(staged_host_path(staging_dir_, to));
  TRY(ensure_staging_folder(target.parent_path()));
  const auto found = staged_files.find(from);
  record.host_path = found->second.host_path;
  const HostPath copy = record.host_path;
  // Moves the whole old record into the step, which is why the copy's path is taken out above.
  // `leave` is not called, as the copy lives on under `to`.
  log({StagedChange::Step::File, from, false, std::move(found->second)});
  staged_files.erase(found);
  set_record(to, std::move(record));
  if (change_ != nullptr) {
    change_->moves_.push_back({to, copy, target});
  } else {
    settle_copy(to, copy, target);
  }
  return {};
}

// Does nothing when a later step of the same change dropped the record or gave it another copy. A
// failed rename is not reported, and `host_path` changes only after one that worked.
void OverlayState::settle_copy(const std::string& path, const HostPath& from, const HostPath& to) {
  const auto found = staged_files.find(path);
  if (found == staged_files.end() || found->second.host_path != from || from == to) return;
  // Where the copy cannot go, it stays where it is: its record leads to it all the same.
  const auto source = OpenFolder::open(from.parent_path());
  const auto into = ensure_staging_folder(to.parent_path());
  if (!source || !into) return;
  if (source->rename(from.filename().native(), *into, to.filename().native(), /*replace=*/false)) {
    found->second.host_path = to;
  }
}

void OverlayState::set_record(const std::string& path, StagedFile record) {
  const auto found = staged_files.find(path);
  if (found == staged_files.end()) {
    log({StagedChange::Step::File, path});
    staged_files.emplace(path, std::move(record));
    return;
  }
  // Has to come before the log, which moves the old record out. When both records name the same
  // copy, it is still needed and is not left.
  if (found->second.host_path != record.host_path) leave(found->second.host_path);
  log({StagedChange::Step::File, path, false, std::move(found->second)});
  found->second = std::move(record);
}

// Folds deletions below `path` into one: with "/a/b" and "/a/c" deleted, hiding "/a" leaves "/a"
// in their place. They are collected first, as erasing from the set would invalidate the loop's
// iterator.
void OverlayState::hide(const std::string& path) {
  std::vector<std::string> covered;
  for (const std::string& deleted : deleted_paths) {
    if (is_at_or_below(deleted, path)) covered.push_back(deleted);
  }
  for (std::string& deleted : covered) {
    deleted_paths.erase(deleted);
    log({StagedChange::Step::Deletion, std::move(deleted), true});
  }
  deleted_paths.insert(path);
  // `false` holds even if the path was deleted before, since the loop above has then erased it and
  // logged that.
  log({StagedChange::Step::Deletion, path, false});
}

void OverlayState::forget_file(const std::string& path) {
  const auto found = staged_files.find(path);
  if (found == staged_files.end()) return;
  // Reads the copy's path while the record still has it; the log below moves it out.
  leave(found->second.host_path);
  log({StagedChange::Step::File, path, false, std::move(found->second)});
  staged_files.erase(found);
}

// `path` is read again after file records are erased, so it must not be a view of a key in
// `staged_files`. Keys are gathered before erasing, to keep the loops' iterators valid.
void OverlayState::forget_at_or_below(std::string_view path) {
  const auto is_below = [&](const std::string& staged) { return is_at_or_below(staged, path); };
  std::vector<std::string> files;
  for (const auto& [staged, file] : staged_files) {
    if (is_below(staged)) files.push_back(staged);
  }
  for (const std::string& staged : files) forget_file(staged);
  std::vector<std::string> folders;
  for (const std::string& folder : new_folders) {
    if (is_below(folder)) folders.push_back(folder);
  }
  for (std::string& folder : folders) {
    new_folders.erase(folder);
    log({StagedChange::Step::Folder, std::move(folder), true});
  }
}

// Sizes are read from the copies at each call, and a copy that cannot be examined counts as 0.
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
  // The tables have no order of their own. A path that is both deleted and staged anew gives two
  // changes, and the stable sort keeps "deleted" second.
  std::ranges::stable_sort(changes, {}, &OverlayChange::path);
  summary.change_count = changes.size();
  summary.active = summary.change_count > 0;
  return summary;
}

// Logs no steps, so an open `StagedChange` could not bring these tables back. They are empty even
// when removing the folder fails; a folder that was never made is no failure.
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
