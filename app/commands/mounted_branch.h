#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/jobs.h"
#include "app/commands/preview.h"

// What each command does on a host-mounted source: one call per command, into the host-mounted services.

namespace brackwen {

TextResult<std::shared_ptr<const MountedSource>> open_mounted(const std::string& path,
                                                              const std::shared_ptr<const DiskScan>& scan);
SourceSummary mounted_summary(const MountedSource& source);

TextResult<std::vector<EntryRecord>> mounted_list(const MountedSource& source, uint64_t volume_index,
                                                  const std::string& path);
TextResult<EntryDetails> mounted_stat(const MountedSource& source, uint64_t volume_index, const std::string& path);
/// Reads from `start` as many bytes as `preview_byte_budget` allows for the entry's name, never through a link.
TextResult<PreviewBytes> mounted_preview(const MountedSource& source, uint64_t volume_index, const std::string& path,
                                         uint64_t start, std::optional<uint64_t> max_bytes);
TextResult<SearchResults> mounted_search(const MountedSource& source, const SearchRequest& request);
/// Whether the source has a volume at this index.
bool mounted_has_volume(const MountedSource& source, uint64_t volume_index);
TextResult<SpaceReport> mounted_space(const MountedSource& source, uint64_t volume_index,
                                      const std::string& start_path);
TextResult<IntegrityReport> mounted_integrity(const MountedSource& source);
TextResult<ExportSummary> mounted_export(const MountedSource& source, uint64_t volume_index, const std::string& path,
                                         const std::string& dest_dir, bool verify_sha256,
                                         const ReplaceConsent& consent);

TextResult<MutationResult> mounted_create_folder(const MountedSource& source, uint64_t volume_index,
                                                 const std::string& parent_path, const std::string& name);
TextResult<MutationResult> mounted_import(const MountedSource& source, uint64_t volume_index,
                                          const std::string& dest_dir, const std::vector<std::string>& host_paths,
                                          const ReplaceConsent& consent);
/// `create_only` refuses a path that anything has.
TextResult<MutationResult> mounted_save_text(const MountedSource& source, uint64_t volume_index,
                                             const std::string& path, const std::string& content, bool create_only);
TextResult<MutationResult> mounted_rename(const MountedSource& source, uint64_t volume_index,
                                          const std::string& old_path, const std::string& new_name);
TextResult<MutationResult> mounted_delete(const MountedSource& source, uint64_t volume_index, const std::string& path);
TextResult<MutationResult> mounted_transfer(const MountedSource& source, uint64_t volume_index,
                                            const std::vector<std::string>& sources, const std::string& dest_dir,
                                            const std::string& mode);

/// Opens the entry with the program that the host associates with it, or shows it in the file manager.
TextResult<void> mounted_open_in_os(const MountedSource& source, uint64_t volume_index, const std::string& path,
                                    bool reveal_only);
/// Serves the volume's host folder as a virtual drive; `drives` is never null.
TextResult<DriveStartResult> mounted_start_drive(const MountedSource& source, DriveRegistry& drives,
                                                 uint64_t volume_index, uint16_t port, bool require_auth,
                                                 const SourceStillOpen& still_open);

}  // namespace brackwen
