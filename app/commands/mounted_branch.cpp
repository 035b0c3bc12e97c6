#include "app/commands/mounted_branch.h"

#include "app/webdav/drive_info.h"

#include "app/mounted/host_copies.h"
#include "app/mounted/host_reads.h"
#include "app/mounted/host_writes.h"
#include "app/mounted/mounted_source.h"
#include "app/mounted/open_in_system.h"
#include "app/mounted/path_guard.h"
#include "app/overlay/overlay.h"
#include "app/webdav/drive_registry.h"

namespace brackwen {
namespace {

MutationResult direct_change(std::string affected_path, uint64_t count) {
  return {std::string(kDirectChangeMode), std::move(affected_path), count, std::nullopt};
}

}  // namespace

TextResult<std::shared_ptr<const MountedSource>> open_mounted(const std::string& path,
                                                              const std::shared_ptr<const DiskScan>& scan) {
  return open_mounted_source(path, scan);
}

SourceSummary mounted_summary(const MountedSource& source) { return mounted_source_summary(source); }

TextResult<std::vector<EntryRecord>> mounted_list(const MountedSource& source, uint64_t volume_index,
                                                  const std::string& path) {
  return mounted_list_dir(source, volume_index, path);
}

TextResult<EntryDetails> mounted_stat(const MountedSource& source, uint64_t volume_index, const std::string& path) {
  return mounted_stat_entry(source, volume_index, path);
}

TextResult<PreviewBytes> mounted_preview(const MountedSource& source, uint64_t volume_index, const std::string& path,
                                         uint64_t start, std::optional<uint64_t> max_bytes) {
  MountedPreview read = TRY(mounted_preview_read(
      source, volume_index, path, start, [&](std::string_view name) { return preview_byte_budget(name, max_bytes); }));
  return PreviewBytes{std::move(read.name), read.total_size, std::move(read.bytes)};
}

TextResult<SearchResults> mounted_search(const MountedSource& source, const SearchRequest& request) {
  // The query and the extension are taken as typed, as for a disk or an image: one search, whatever the source.
  return mounted_search(source, request.volume_index, request.start_path, search_options(request));
}

bool mounted_has_volume(const MountedSource& source, uint64_t volume_index) {
  return volume_index < source.volumes().size();
}

TextResult<SpaceReport> mounted_space(const MountedSource& source, uint64_t volume_index,
                                      const std::string& start_path) {
  return mounted_analyze_space(source, volume_index, start_path);
}

TextResult<IntegrityReport> mounted_integrity(const MountedSource& source) { return mounted_integrity_report(source); }

TextResult<ExportSummary> mounted_export(const MountedSource& source, uint64_t volume_index, const std::string& path,
                                         const std::string& dest_dir, bool verify_sha256,
                                         const ReplaceConsent& consent) {
  return mounted_export_path(source, volume_index, path, HostPath(dest_dir), verify_sha256, consent);
}

// The volume paths go to the host operations as views: the overloads of this file take strings.

TextResult<MutationResult> mounted_create_folder(const MountedSource& source, uint64_t volume_index,
                                                 const std::string& parent_path, const std::string& name) {
  std::string created =
      TRY(mounted_create_folder(source, volume_index, std::string_view(parent_path), std::string_view(name)));
  return direct_change(std::move(created), 1);
}

TextResult<MutationResult> mounted_import(const MountedSource& source, uint64_t volume_index,
                                          const std::string& dest_dir, const std::vector<std::string>& host_paths,
                                          const ReplaceConsent& consent) {
  const std::vector<HostPath> paths(host_paths.begin(), host_paths.end());
  ImportOutcome imported = TRY(mounted_import_files(source, volume_index, dest_dir, paths, consent));
  MutationResult result = direct_change(dest_dir, imported.count);
  result.warnings = std::move(imported.warnings);
  return result;
}

TextResult<MutationResult> mounted_save_text(const MountedSource& source, uint64_t volume_index,
                                             const std::string& path, const std::string& content, bool create_only) {
  const uint64_t saved = TRY(create_only ? mounted_create_text_file(source, volume_index, path, content)
                                         : mounted_save_text_file(source, volume_index, path, content));
  return direct_change(path, saved);
}

TextResult<MutationResult> mounted_rename(const MountedSource& source, uint64_t volume_index,
                                          const std::string& old_path, const std::string& new_name) {
  std::string renamed = TRY(mounted_rename_entry(source, volume_index, old_path, new_name));
  return direct_change(std::move(renamed), 1);
}

TextResult<MutationResult> mounted_delete(const MountedSource& source, uint64_t volume_index, const std::string& path) {
  TRY(mounted_delete_entry(source, volume_index, path));
  return direct_change(path, 1);
}

TextResult<MutationResult> mounted_transfer(const MountedSource& source, uint64_t volume_index,
                                            const std::vector<std::string>& sources, const std::string& dest_dir,
                                            const std::string& mode) {
  TransferOutcome outcome = TRY(mounted_transfer_entries(source, volume_index, sources, dest_dir, mode));
  return direct_change(std::move(outcome.affected_path), outcome.count);
}

TextResult<void> mounted_open_in_os(const MountedSource& source, uint64_t volume_index, const std::string& path,
                                    bool reveal_only) {
  return open_mounted_entry_in_os(source, volume_index, path, reveal_only);
}

TextResult<DriveStartResult> mounted_start_drive(const MountedSource& source, DriveRegistry& drives,
                                                 uint64_t volume_index, uint16_t port, bool require_auth,
                                                 const SourceStillOpen& still_open) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  return drives.start_folder_drive(TRY(open_volume_folder(volume)), volume_index, volume.name, port, require_auth,
                                   still_open);
}

}  // namespace brackwen
