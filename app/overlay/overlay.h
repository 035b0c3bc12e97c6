#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brackwen-base/result.h"
#include "brackwen-core/container/container.h"
#include "brackwen-core/volume/entry.h"
#include "brackwen-core/volume/volume.h"
#include "brackwen-platform/folder_claim.h"
#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/host_path.h"
#include "brackwen-platform/protected_path.h"

// The container of a raw source is never written. Every change to it is staged here instead: copies of new and changed
// files in a staging folder on the host, and in memory the paths deleted, the folders created and the files staged.
// Listings, details and previews show that state over the container's, and `apply` writes it into a host folder.

namespace brackwen {

class OverlayState;

/// The `mode` of a change that was staged, and of one made directly on a host-mounted volume.
inline constexpr std::string_view kStagedChangeMode = "safe-overlay";
inline constexpr std::string_view kDirectChangeMode = "native-rw";

/// One entry of the overlay's tables, as the front end shows it.
struct OverlayChange {
  std::string path;
  std::string action;       ///< "mkdir", "deleted", or the staged file's action.
  uint64_t size_bytes = 0;  ///< Of the staged copy; 0 for the others and when the copy cannot be examined.
  std::optional<std::string> renamed_from;
};

struct OverlaySummary {
  bool active = false;  ///< Whether there is any change.
  std::string staging_dir;
  uint64_t change_count = 0;
  std::vector<OverlayChange> changes;  ///< By path, bytewise; for one path: folder, file, deletion.
};

/// The answer of every change command.
struct MutationResult {
  std::string mode;  ///< `kStagedChangeMode` or `kDirectChangeMode`.
  std::string affected_path;
  uint64_t count = 0;                      ///< Entries affected; bytes saved for a text save.
  std::optional<OverlaySummary> overlay;   ///< Taken right after the change; only for a staged change.
  std::vector<std::string> warnings = {};  ///< What the change left out, each named.
};

/// A file staged for a volume path.
struct StagedFile {
  HostPath host_path;                       ///< The copy, inside the staging folder.
  std::string action;                       ///< "modified", "added", "moved" or "renamed".
  std::optional<std::string> renamed_from;  ///< For "renamed": the path before.
};

/// How a transfer places its sources.
enum class TransferMode {
  Move,       ///< Into the destination; the source is staged as deleted.
  Copy,       ///< Into the destination.
  Duplicate,  ///< Beside the source, always under a new name.
};

/// "move" and "duplicate" exactly; any other text copies.
TransferMode transfer_mode_from_text(std::string_view text);

/// How the overlay lists a staged new folder and a staged file.
EntryRecord staged_folder_record(std::string_view path);
EntryRecord staged_file_record(std::string_view path, const StagedFile& file);

/// What a discard answers while an import, apply, transfer or rename is copying.
inline constexpr std::string_view kDiscardWhileCopyingText =
    "Changes are being copied right now. Discard them once the copy has finished.";

/// The staged changes of one raw source, shared by all its volumes: paths carry no volume index.
///
/// Thread safe: each call holds the overlay's lock for the whole of its work, so that a change and the summary it
/// answers are one step, and so that no listing sees half of a change. Changes read the volume under it too (a
/// transfer once per source), since what they find and carry along must be what the merged view shows. A `Volume` is
/// for one thread: each caller passes its own. Paths may have any form that `normalize_volume_path` accepts; an error
/// is the text the user reads. Two calls never wait behind a copy, which may hold the lock for minutes: `summary` and
/// `reset`.
///
/// The staging folder holds the plain text of encrypted volumes, so it is the user's alone (0700), and a folder or link
/// that someone else put under its name is never used. Each overlay of the process has its own folder, which goes with
/// the overlay: reopening a container while the old overlay is still held never touches the new one's copies. An
/// overlay claims its folder for as long as it lives, so that a run which was killed or crashed, and could not remove
/// its folder, leaves it to be removed by the next overlay created.
class Overlay {
 public:
  /// Creates the staging folder, "brackwen-overlay/{label}-{pid}" below `temporary_folder`, after removing the
  /// folders there of processes that no longer run and that nobody claims. Fails with "Could not initialize overlay
  /// staging: {}".
  static TextResult<std::shared_ptr<Overlay>> create(std::string_view container_uuid, const HostPath& temporary_folder);
  static TextResult<std::shared_ptr<Overlay>> create(std::string_view container_uuid);

  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;
  /// Removes the staging folder with all it holds.
  ~Overlay();

  const HostPath& staging_dir() const { return staging_dir_; }

  // Changes. Each finds its entries as the merged view of `volume` shows them, by the volume's own rule for names
  // (so that another spelling of a name meets the entry that has it, whose spelling is kept), and fails where the view
  // shows no such entry, or no folder to put a new one in. Each answers a `MutationResult` of `kStagedChangeMode` with
  // the summary right after it, or fails and leaves the overlay as it was (a leftover temporary file aside).

  /// Stages the folder `name` in `parent`; count 1. Refuses a name that the folder holds.
  TextResult<MutationResult> create_folder(const Volume& volume, std::string_view parent, std::string_view name);

  /// Stages `content` as the file's whole content ("modified"), over the file that the view shows there or as a new
  /// one; the count is its length in bytes. Refuses a folder or a link at the path.
  TextResult<MutationResult> save_text(const Volume& volume, std::string_view path, std::string_view content);

  /// Stages a new file as `save_text` does, but refuses ("'{}' adında bir öğe zaten var.") when the merged view shows
  /// an entry at the path. An entry that the volume cannot say whether it holds is refused with the volume's error,
  /// never taken for a free name.
  TextResult<MutationResult> create_text(const Volume& volume, std::string_view path, std::string_view content);

  /// Renames an entry within its folder. A folder takes along what it holds, as the merged view shows it. Refuses the
  /// root, and a new name that the folder holds ("'{}' adında bir öğe zaten var."), but takes another spelling of the
  /// entry's own name.
  TextResult<MutationResult> rename(const Volume& volume, std::string_view old_path, std::string_view new_name);

  /// Stages the deletion of the path and of all below it; the affected path is `path` as given.
  TextResult<MutationResult> remove(const Volume& volume, std::string_view path);

  /// Moves, copies or duplicates each source in turn, folders with what they hold, under a free " copy" name where
  /// the destination holds theirs. The first failure ends the request and leaves the earlier sources staged. The
  /// affected path is the last target, or `dest_dir` as given.
  TextResult<MutationResult> transfer(const Volume& volume, std::span<const std::string> sources,
                                      std::string_view dest_dir, std::string_view mode);

  /// Imports host files and folders into `dest_dir`, merging into folders of the same names. The count is the number of
  /// files staged; links, devices, FIFOs, sockets and the staging folder itself are left out, each named in the
  /// warnings. All of it is checked before anything is staged, and a failure stages nothing: a name that the volume
  /// cannot hold, a file where a folder goes or the reverse, and files that the view shows where files go unless
  /// `consent` agrees to each (a `Plan` names them and stages nothing; the folder of the plan is the destination).
  TextResult<MutationResult> import(const Volume& volume, std::string_view dest_dir,
                                    std::span<const std::string> host_paths, const ReplaceConsent& consent = {});

  // The merged view of `volume`: the staged changes over the volume's entries. A path that a change took away (a
  // deleted or renamed entry, or one below it) is not found there.

  /// The folder's entries in entry order; fails as the volume does for a path that the view does not show, or that is
  /// no folder there.
  TextResult<std::vector<EntryRecord>> list(const Volume& volume, std::string_view folder) const;

  /// Whether anything is staged; when nothing is, every listing is the volume's own.
  bool has_changes() const;

  /// The details of an entry that the overlay holds: a staged file, from its copy (mode 0644, the label "Overlay", no
  /// times), or a staged folder. None when the volume's own entry shows at the path; an error when nothing does.
  std::optional<TextResult<EntryDetails>> staged_details(const Volume& volume, std::string_view path) const;

  /// The staged file that the view shows at the path. None when the volume's own entry shows there; an error when
  /// nothing does, or a staged folder.
  std::optional<TextResult<StagedFile>> staged_content(const Volume& volume, std::string_view path) const;

  /// The file staged under exactly this path, as the summary names it.
  std::optional<StagedFile> find_staged_file(std::string_view path) const;

  /// The state after the last change that ended, and so before any that is under way. Never waits for one.
  OverlaySummary summary() const;

  /// Whether anything is staged, or a change is being staged now; never waits for one to end.
  bool may_hold_changes() const;

  /// Forgets every change and empties the staging folder. Fails with "Could not remove overlay staging folder {}: {}"
  /// when copies stay behind; the changes are forgotten all the same. Refuses at once, with
  /// `kDiscardWhileCopyingText` and nothing touched, while a copy holds the overlay or waits for it.
  TextResult<void> reset();

  /// Forgets every change and removes the staging folder, for a source that is closed; fails as `reset` does. A job
  /// that still holds the overlay may stage again, and the folder then goes with the overlay.
  TextResult<void> discard();

  /// Writes the staged folders and files into `dest_dir` (each file under a temporary name first), and answers how
  /// many. Staged deletions are not carried out, and the overlay stays as it is. Refuses to write onto or into `image`,
  /// the source that is open. What exists in `dest_dir` before anything is written refuses the apply, unless
  /// the consent agrees to it; what it does not list, or a file that appears while it runs is never replaced: the rest
  /// is written, and then the apply fails naming it.
  TextResult<uint64_t> apply(const HostPath& dest_dir, const ProtectedPath& image,
                             const ReplaceConsent& consent = {}) const;

 private:
  /// The overlay's lock, held for work on the staged state. On release it publishes the summary that readers take
  /// meanwhile; a copy counts itself from before it waits for the lock until the release, so that a discard can
  /// refuse rather than wait behind it.
  class Hold {
   public:
    enum Kind { Brief, Copy };
    Hold(const Overlay& overlay, Kind kind);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    /// The summary of the state as it is now, which is also what the release publishes unless it changes again.
    OverlaySummary summary();

   private:
    const Overlay& overlay_;
    Kind kind_;
    std::unique_lock<std::mutex> lock_;
    std::optional<OverlaySummary> summary_;
  };

  Overlay(HostPath staging_dir, FolderClaim claim);

  TextResult<MutationResult> save(const Volume& volume, std::string_view path, std::string_view content,
                                  bool create_only);

  const HostPath staging_dir_;
  mutable std::mutex mutex_;
  mutable std::atomic<uint32_t> copies_{0};  ///< Copies holding or waiting for `mutex_`.
  mutable std::mutex published_mutex_;       ///< Held only to copy `published_`.
  mutable OverlaySummary published_;         ///< What `summary` answers.
  FolderClaim claim_;
  const std::unique_ptr<OverlayState> state_;
};

}  // namespace brackwen
