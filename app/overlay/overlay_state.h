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

class OverlayState;

/// One change to the staged state, taken back whole unless it is kept: the tables as they were, and none of the copies
/// that it wrote. A copy that it replaces or forgets goes only once it is kept, so that a change that fails part way
/// leaves every staged file with its content, and a copy that it moves takes its new place only then. One at a time.
class StagedChange {
 public:
  explicit StagedChange(OverlayState& state);
  StagedChange(const StagedChange&) = delete;
  StagedChange& operator=(const StagedChange&) = delete;
  /// Takes back what was not kept.
  ~StagedChange();

  /// The change is whole: the copies that it left behind go.
  void keep();

 private:
  friend class OverlayState;

  struct Step {
    enum Kind { Folder, File, Deletion, Copy };
    Kind kind;
    std::string path;                    ///< The key, or for `Copy` the copy written.
    bool was_there = false;              ///< For `Folder` and `Deletion`.
    std::optional<StagedFile> previous;  ///< For `File`: the record before.
  };
  /// A copy that a record refers to by its old path, which moves to `host_path` once the change is kept.
  struct Move {
    std::string path;
    HostPath from;
    HostPath host_path;
  };

  void undo();

  OverlayState& state_;
  std::vector<Step> steps_;
  std::vector<HostPath> left_;  ///< Copies that no record may need once the change is kept.
  std::vector<Move> moves_;
  bool kept_ = false;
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

  // The changes below are made within the `StagedChange` that is open, and taken back with it.

  /// Stages a folder at a normalised path whose parent the merged view shows.
  TextResult<void> stage_folder(const std::string& path);

  /// Where a new copy for the path goes: its staging path, or a name of its own beside it when something has that
  /// (the copy of an earlier record, which must stay until the change is kept). `folder` holds it.
  TextResult<HostPath> new_copy_path(const std::string& path, const OpenFolder& folder) const;

  /// Stages a file at a normalised path whose parent the merged view shows. An earlier record of the path is replaced,
  /// its copy kept until the change is.
  TextResult<void> stage_file(const std::string& path, const ContentWriter& write, std::string_view action,
                              std::optional<std::string> renamed_from = std::nullopt);

  /// Records a copy that this change wrote, which now has its name.
  void record_new_copy(const std::string& path, HostPath host_path, std::string_view action,
                       std::optional<std::string> renamed_from = std::nullopt);

  /// Stages the record of `from` at `to`, its copy moved to the staging path of `to` once the change is kept.
  TextResult<void> move_record(const std::string& from, const std::string& to, StagedFile record);

  /// Forgets what is staged at the path and below it, and the copies of its files.
  void forget_at_or_below(std::string_view path);

  /// Hides the volume's entry at `path` (its own spelling) and all below it.
  void hide(const std::string& path);

  /// Removes a record, and its copy once the change is kept.
  void forget_file(const std::string& path);

  OverlaySummary summary() const;

  /// Forgets every change and removes the staging folder; `make_anew` makes it again, empty.
  TextResult<void> reset(bool make_anew);

 private:
  friend class StagedChange;

  void set_record(const std::string& path, StagedFile record);
  /// Moves a record's copy from `from` to `to` where it can.
  void settle_copy(const std::string& path, const HostPath& from, const HostPath& to);
  void log(StagedChange::Step step);
  /// A copy that no record needs once the change that dropped it is kept.
  void leave(const HostPath& copy);

  HostPath staging_dir_;
  StagedChange* change_ = nullptr;
};

}  // namespace brackwen
