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
  uint64_t count = 0;                     ///< Entries affected; bytes saved for a text save.
  std::optional<OverlaySummary> overlay;  ///< Taken right after the change; only for a staged change.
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
/// answers are one step, and so that no listing sees half of a change. Rename and transfer read the volume under it
/// too (a transfer once per source), since what they carry along must be what the merged view shows. Paths may have any
/// form that `normalize_volume_path` accepts; an error is the text the user reads. Two calls never wait behind a copy,
/// which may hold the lock for minutes: `summary` and `reset`.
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

  // Changes. Each answers a `MutationResult` of `kStagedChangeMode` with the summary right after it, or fails and
  // leaves the overlay as it was (a leftover temporary file aside).

  /// Stages the folder `name` in `parent`; count 1.
  TextResult<MutationResult> create_folder(std::string_view parent, std::string_view name);

  /// Stages `content` as the file's whole content ("modified"); the count is its length in bytes.
  TextResult<MutationResult> save_text(std::string_view path, std::string_view content);

  /// Stages a new file as `save_text` does, but refuses ("'{}' adında bir öğe zaten var.") when the merged view shows
  /// an entry at the path, reading the volume at `volume_index` under the lock. An entry that the volume cannot say
  /// whether it holds is refused with the volume's error, never taken for a free name.
  TextResult<MutationResult> create_text(const Container& container, uint64_t volume_index, std::string_view path,
                                         std::string_view content);

  /// Renames an entry within its folder, reading the volume at `volume_index` for an entry that is not staged. A
  /// folder takes along what it holds, as the merged view shows it. Refuses the root, and a new name that holds staged
  /// work ("'{}' adında bir öğe zaten var.").
  TextResult<MutationResult> rename(const Container& container, uint64_t volume_index, std::string_view old_path,
                                    std::string_view new_name);

  /// Stages the deletion of the path and of all below it; the affected path is `path` as given.
  TextResult<MutationResult> remove(std::string_view path);

  /// Moves, copies or duplicates each source in turn, folders with what they hold. The first failure ends the request
  /// and leaves the earlier sources staged. The affected path is the last target, or `dest_dir` as given.
  TextResult<MutationResult> transfer(const Container& container, uint64_t volume_index,
                                      std::span<const std::string> sources, std::string_view dest_dir,
                                      std::string_view mode);

  /// Imports host files and folders into `dest_dir`; links, devices, FIFOs, sockets and the staging folder itself are
  /// skipped. The count is the number of files staged.
  TextResult<MutationResult> import(std::string_view dest_dir, std::span<const std::string> host_paths);

  // The merged view

  /// Lays the staged changes over the listing of `folder`: deleted entries go, staged folders and files come, and a
  /// staged file takes the place of the volume's entry. In listing order.
  std::vector<EntryRecord> merge_listing(std::string_view folder, std::vector<EntryRecord> listing) const;

  /// Whether anything is staged; when nothing is, every listing is the volume's own.
  bool has_changes() const;

  /// The file staged for the path, unless the path is staged as deleted.
  std::optional<StagedFile> find_staged_file(std::string_view path) const;

  /// Whether the path is a staged new folder that no deletion hides.
  bool is_staged_folder(std::string_view path) const;

  /// Whether the path or a folder above it is staged as deleted.
  bool is_staged_deleted(std::string_view path) const;

  /// The details of a staged file, from its copy: mode 0644, the label "Overlay", no times. None when nothing is staged
  /// there; an error when the copy cannot be examined.
  std::optional<TextResult<EntryDetails>> staged_file_details(std::string_view path) const;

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

  const HostPath staging_dir_;
  mutable std::mutex mutex_;
  mutable std::atomic<uint32_t> copies_{0};  ///< Copies holding or waiting for `mutex_`.
  mutable std::mutex published_mutex_;       ///< Held only to copy `published_`.
  mutable OverlaySummary published_;         ///< What `summary` answers.
  FolderClaim claim_;
  const std::unique_ptr<OverlayState> state_;
};

}  // namespace brackwen
