#pragma once

// Private to the overlay: its tables and the staged operations that every change is made of. The caller holds the
// overlay's lock.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/overlay/overlay.h"
#include "brackwen-platform/atomic_file.h"

namespace brackwen {

/// Writes the whole content of a staged file into its temporary file.
using ContentWriter = std::function<TextResult<void>(AtomicFile&)>;

ContentWriter bytes_writer(ByteView bytes);
/// How a staged copy is written: private to the user, and under a temporary name that no staged file has.
const AtomicFileOptions& staged_file_options();
ContentWriter host_file_writer(HostPath path);

/// What a change added to the tables so far, so that a change that fails half way can be taken back whole.
class UndoLog {
 public:
  void added_folder(std::string path) { folders_.push_back(std::move(path)); }
  void added_file(std::string path) { files_.push_back(std::move(path)); }

  void undo(OverlayState& state);

 private:
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
};

class OverlayState {
 public:
  explicit OverlayState(HostPath staging_dir) : staging_dir_(std::move(staging_dir)) {}

  const HostPath& staging_dir() const { return staging_dir_; }

  // Keys are normalised volume paths, each name spelled as the entry that it stands for has it. A deletion hides the
  // volume's entries at and below its path; what was staged there is forgotten, never hidden.
  std::unordered_set<std::string> deleted_paths;
  std::unordered_set<std::string> new_folders;
  std::unordered_map<std::string, StagedFile> staged_files;

  /// Whether anything at all is staged.
  bool holds_changes() const { return !deleted_paths.empty() || !new_folders.empty() || !staged_files.empty(); }

  /// The volume's entry at the path is hidden: it or a folder above it is staged as deleted.
  bool is_deleted(std::string_view path) const;

  /// Creates a folder of the staging area and the folders above it, never through a link, and holds it open.
  TextResult<OpenFolder> ensure_staging_folder(const HostPath& folder) const;

  /// Stages a folder at a normalised path whose parent the merged view shows.
  TextResult<void> stage_folder(const std::string& path, UndoLog* undo = nullptr);

  /// Stages a file at a normalised path whose parent the merged view shows. An earlier record of the path is replaced.
  TextResult<void> stage_file(const std::string& path, const ContentWriter& write, std::string_view action,
                              std::optional<std::string> renamed_from = std::nullopt, UndoLog* undo = nullptr);

  /// Records a copy that is already in place.
  void record_file(const std::string& path, HostPath host_path, std::string_view action,
                   std::optional<std::string> renamed_from = std::nullopt, UndoLog* undo = nullptr);

  /// Forgets what is staged at the path and below it, and the copies of its files.
  void forget_at_or_below(std::string_view path);

  /// Hides the volume's entry at `path` (its own spelling) and all below it.
  void hide(const std::string& path);

  /// Removes a record and its copy.
  void forget_file(const std::string& path);

  OverlaySummary summary() const;

  /// Forgets every change and removes the staging folder; `make_anew` makes it again, empty.
  TextResult<void> reset(bool make_anew);

 private:
  HostPath staging_dir_;
};

}  // namespace brackwen
