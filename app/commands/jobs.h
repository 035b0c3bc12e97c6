#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/app_state.h"
#include "app/commands/record_json.h"
#include "brackwen-base/result.h"
#include "brackwen-base/secret.h"
#include "brackwen-core/container/reports.h"
#include "brackwen-core/services/search.h"

// The work of each command, on a thread that may block. A job owns its arguments and its copy of the open source; it
// answers its record or the text that the user reads.

namespace brackwen {

// Opening and unlocking

/// Opens a disk, an image, a sparse bundle or a host folder and puts it in the slot in place of the open source. A
/// failure leaves the slot as it was. `scan` is a recent disk discovery, when there is one.
TextResult<SourceSummary> open_apfs_source_job(const std::string& path, std::optional<uint32_t> partition_index,
                                               SourceSlot& slot, const std::shared_ptr<const DiskScan>& scan);

/// The summary that opening the source answered, as it stands now: volumes unlocked since then say so.
SourceSummary active_source_summary(const ActiveSource& source);

/// The passphrase is wiped whatever the outcome.
TextResult<ContainerSummary> unlock_apfs_volume_job(const ActiveSource& source, uint64_t volume_index,
                                                    SecretBytes passphrase);

// Reading entries

/// The live view of a volume of a disk or image, or the snapshot named.
Result<Volume> open_view(const RawSource& raw, uint64_t volume_index, const std::optional<std::string>& snapshot);

/// The live view shows the staged changes, and a locked volume lists as empty there; a missing path and a non-folder
/// fail, as does a snapshot of a locked volume.
TextResult<std::vector<EntryRecord>> list_apfs_dir_job(const ActiveSource& source, uint64_t volume_index,
                                                       const std::string& path,
                                                       const std::optional<std::string>& snapshot);

/// The JSON answer of the same listing. A folder of the volume's own is written in order without holding its entries,
/// so that its peak stays near the size of its answer.
TextResult<std::string> list_apfs_dir_answer(const ActiveSource& source, uint64_t volume_index, const std::string& path,
                                             const std::optional<std::string>& snapshot);

TextResult<EntryDetails> stat_apfs_entry_job(const ActiveSource& source, uint64_t volume_index, const std::string& path,
                                             const std::optional<std::string>& snapshot);

TextResult<FilePreview> preview_apfs_file_job(const ActiveSource& source, uint64_t volume_index,
                                              const std::string& path, const std::optional<std::string>& snapshot,
                                              std::optional<uint64_t> offset, std::optional<uint64_t> max_bytes);

// Services; these read the container as stored, never the staged changes

struct SearchRequest {
  std::string query;
  std::string start_path;
  std::optional<std::string> extension;
  std::optional<std::string> snapshot;
  uint64_t volume_index = 0;
  bool use_regex = false;
};

/// The query as typed, at most 500 results; a blank extension filters nothing, any other is taken as typed.
SearchOptions search_options(const SearchRequest& request);

TextResult<SearchResults> search_apfs_volume_job(const ActiveSource& source, const SearchRequest& request);

TextResult<std::vector<SnapshotInfo>> list_apfs_snapshots_job(const ActiveSource& source, uint64_t volume_index);

TextResult<SpaceReport> analyze_apfs_space_job(const ActiveSource& source, uint64_t volume_index,
                                               const std::string& start_path,
                                               const std::optional<std::string>& snapshot);

TextResult<IntegrityReport> verify_apfs_integrity_job(const ActiveSource& source);

/// Refused with nothing written when a target exists already, unless the consent agrees to replace it.
TextResult<ExportSummary> export_apfs_path_job(const ActiveSource& source, uint64_t volume_index,
                                               const std::string& apfs_path, const std::string& dest_dir,
                                               bool verify_sha256, const std::optional<std::string>& snapshot,
                                               const ReplaceConsent& consent);

/// Never writes onto the source, into it, onto `protect` (the open source, when there is one) or onto a device.
TextResult<CloneSummary> clone_apfs_image_job(const std::string& source_path, const std::string& dest_path,
                                              bool verify_sha256, const ProtectedPath& protect);

// Changes: staged in the overlay of a raw source, made directly on a host-mounted one

TextResult<MutationResult> create_apfs_folder_job(const ActiveSource& source, uint64_t volume_index,
                                                  const std::string& parent_path, const std::string& name);
/// On a host-mounted source, refused as an export is; a staged import writes nothing on the host, and its dry run plans
/// to replace nothing.
TextResult<MutationResult> import_files_to_apfs_job(const ActiveSource& source, uint64_t volume_index,
                                                    const std::string& dest_dir,
                                                    const std::vector<std::string>& host_paths,
                                                    const ReplaceConsent& consent = {});
/// How a text save treats an entry that already has the path.
enum class TextSave {
  Replace,     ///< A file's content is replaced.
  CreateOnly,  ///< Anything there refuses the save ("'{}' adında bir öğe zaten var."), in the step that writes it.
};

TextResult<MutationResult> save_apfs_text_file_job(const ActiveSource& source, uint64_t volume_index,
                                                   const std::string& path, const std::string& content,
                                                   TextSave mode = TextSave::Replace);
TextResult<MutationResult> rename_apfs_entry_job(const ActiveSource& source, uint64_t volume_index,
                                                 const std::string& old_path, const std::string& new_name);
TextResult<MutationResult> delete_apfs_entry_job(const ActiveSource& source, uint64_t volume_index,
                                                 const std::string& path);
TextResult<MutationResult> transfer_apfs_entries_job(const ActiveSource& source, uint64_t volume_index,
                                                     const std::vector<std::string>& sources,
                                                     const std::string& dest_dir, const std::string& mode);
/// The number of folders and files written. Refused as an export is.
TextResult<uint64_t> apply_overlay_to_dir_job(const ActiveSource& source, const std::string& dest_dir,
                                              const ReplaceConsent& consent);

// The synchronous overlay commands

/// Null for a host-mounted source.
std::optional<OverlaySummary> overlay_summary_of(const ActiveSource& source);
/// Whether closing would lose staged changes; never waits for a change under way, which counts.
bool overlay_may_hold_changes(const ActiveSource& source);
/// Nothing to do for a host-mounted source. Fails when staged copies stay on the disk.
TextResult<void> reset_overlay_of(const ActiveSource& source);
/// Removes a closed raw source's staging folder now, so that a folder that stays is reported to whoever closed it.
TextResult<void> discard_overlay_of(const ActiveSource& source);

/// The container of a raw source, for the commands that only a raw source serves.
const RawSource* raw_of(const ActiveSource& source);

}  // namespace brackwen
