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
ContentWriter host_file_writer(HostPath path);

/// What a change did to the tables so far, so that a change that fails half way can be taken back whole.
class UndoLog {
 public:
  void added_folder(std::string path) { folders_.push_back(std::move(path)); }
  void added_file(std::string path) { files_.push_back(std::move(path)); }
  void undeleted(std::string path) { undeleted_.push_back(std::move(path)); }

  void undo(OverlayState& state);

 private:
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
  std::vector<std::string> undeleted_;
};

class OverlayState {
 public:
  explicit OverlayState(HostPath staging_dir) : staging_dir_(std::move(staging_dir)) {}

  const HostPath& staging_dir() const { return staging_dir_; }

  // Keys are normalised volume paths.
  std::unordered_set<std::string> deleted_paths;
  std::unordered_set<std::string> new_folders;
  std::unordered_map<std::string, StagedFile> staged_files;

  /// Whether anything at all is staged.
  bool holds_changes() const { return !deleted_paths.empty() || !new_folders.empty() || !staged_files.empty(); }

  /// The path or a folder above it is staged as deleted.
  bool is_deleted(std::string_view path) const;

  /// A staged file or folder lies at the path or below it: something that writing there would destroy or mix with.
  bool holds_staged_work(std::string_view path) const;
  bool holds_staged_file(std::string_view path) const;

  /// Creates a folder of the staging area and the folders above it, never through a link, and holds it open.
  TextResult<OpenFolder> ensure_staging_folder(const HostPath& folder) const;

  /// Answers the new folder's path.
  TextResult<std::string> stage_new_folder(std::string_view parent, std::string_view name, UndoLog* undo = nullptr);

  /// Stages a folder whose name came from a volume or the host, where names need no check. `as_given` is the path
  /// as the caller received it.
  TextResult<void> stage_folder(const std::string& path, std::string_view as_given, UndoLog* undo = nullptr);

  /// Answers the normalised path. An earlier record of the path is replaced.
  TextResult<std::string> stage_file(std::string_view path, const ContentWriter& write, std::string_view action,
                                     std::optional<std::string> renamed_from = std::nullopt, UndoLog* undo = nullptr);

  TextResult<void> stage_delete(std::string_view path);

  /// Forgets the changes strictly below a folder whose content now lives elsewhere, and the copies of its files.
  void forget_below(std::string_view folder);

  /// Removes a record and its copy.
  void forget_file(const std::string& path);

  OverlaySummary summary() const;

  /// Forgets every change and removes the staging folder; `make_anew` makes it again, empty.
  TextResult<void> reset(bool make_anew);

 private:
  HostPath staging_dir_;
};

}  // namespace brackwen
