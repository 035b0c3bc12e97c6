#include "app/commands/jobs.h"
#include "app/commands/mounted_branch.h"
#include "brackwen-core/container/raw_source.h"

#if BRACKWEN_WITH_OVERLAY
#include "app/overlay/overlay.h"
#endif

namespace brackwen {
namespace {

constexpr std::string_view kNoStaging = "Staged changes are not supported in this build.";

/// The overlay of a raw source, or the reason there is none.
TextResult<Overlay*> overlay_of(const ActiveSource& source) {
  Overlay* overlay = std::get<RawActiveSource>(source).overlay.get();
  if (!overlay) return fail(std::string(kNoStaging));
  return overlay;
}

[[maybe_unused]] const Container& container_of(const ActiveSource& source) {
  return *std::get<RawActiveSource>(source).raw->container;
}

}  // namespace

TextResult<MutationResult> create_apfs_folder_job(const ActiveSource& source, uint64_t volume_index,
                                                  const std::string& parent_path, const std::string& name) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_create_folder(*mounted->mounted, volume_index, parent_path, name);
  [[maybe_unused]] Overlay* overlay = TRY(overlay_of(source));
#if BRACKWEN_WITH_OVERLAY
  return overlay->create_folder(parent_path, name);
#else
  return fail(std::string(kNoStaging));
#endif
}

TextResult<MutationResult> import_files_to_apfs_job(const ActiveSource& source, uint64_t volume_index,
                                                    const std::string& dest_dir,
                                                    const std::vector<std::string>& host_paths) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_import(*mounted->mounted, volume_index, dest_dir, host_paths);
  [[maybe_unused]] Overlay* overlay = TRY(overlay_of(source));
#if BRACKWEN_WITH_OVERLAY
  return overlay->import(dest_dir, host_paths);
#else
  return fail(std::string(kNoStaging));
#endif
}

TextResult<MutationResult> save_apfs_text_file_job(const ActiveSource& source, uint64_t volume_index,
                                                   const std::string& path, const std::string& content) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_save_text(*mounted->mounted, volume_index, path, content);
  [[maybe_unused]] Overlay* overlay = TRY(overlay_of(source));
#if BRACKWEN_WITH_OVERLAY
  return overlay->save_text(path, content);
#else
  return fail(std::string(kNoStaging));
#endif
}

TextResult<MutationResult> rename_apfs_entry_job(const ActiveSource& source, uint64_t volume_index,
                                                 const std::string& old_path, const std::string& new_name) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_rename(*mounted->mounted, volume_index, old_path, new_name);
  [[maybe_unused]] Overlay* overlay = TRY(overlay_of(source));
#if BRACKWEN_WITH_OVERLAY
  return overlay->rename(container_of(source), volume_index, old_path, new_name);
#else
  return fail(std::string(kNoStaging));
#endif
}

TextResult<MutationResult> delete_apfs_entry_job(const ActiveSource& source, uint64_t volume_index,
                                                 const std::string& path) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_delete(*mounted->mounted, volume_index, path);
  [[maybe_unused]] Overlay* overlay = TRY(overlay_of(source));
#if BRACKWEN_WITH_OVERLAY
  return overlay->remove(path);
#else
  return fail(std::string(kNoStaging));
#endif
}

TextResult<MutationResult> transfer_apfs_entries_job(const ActiveSource& source, uint64_t volume_index,
                                                     const std::vector<std::string>& sources,
                                                     const std::string& dest_dir, const std::string& mode) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_transfer(*mounted->mounted, volume_index, sources, dest_dir, mode);
  [[maybe_unused]] Overlay* overlay = TRY(overlay_of(source));
#if BRACKWEN_WITH_OVERLAY
  return overlay->transfer(container_of(source), volume_index, sources, dest_dir, mode);
#else
  return fail(std::string(kNoStaging));
#endif
}

TextResult<uint64_t> apply_overlay_to_dir_job(const ActiveSource& source, const std::string& dest_dir) {
  if (std::holds_alternative<MountedActiveSource>(source))
    return fail(std::string("Mounted APFS volumes already write directly."));
  [[maybe_unused]] Overlay* overlay = TRY(overlay_of(source));
#if BRACKWEN_WITH_OVERLAY
  // Never onto the image that is open.
  return overlay->apply(HostPath(dest_dir), std::get<RawActiveSource>(source).raw->protected_path);
#else
  (void)dest_dir;
  return fail(std::string(kNoStaging));
#endif
}

std::optional<OverlaySummary> overlay_summary_of(const ActiveSource& source) {
#if BRACKWEN_WITH_OVERLAY
  if (const auto* raw = std::get_if<RawActiveSource>(&source); raw && raw->overlay) return raw->overlay->summary();
#else
  (void)source;
#endif
  return std::nullopt;
}

void reset_overlay_of(const ActiveSource& source) {
#if BRACKWEN_WITH_OVERLAY
  if (const auto* raw = std::get_if<RawActiveSource>(&source); raw && raw->overlay) raw->overlay->reset();
#else
  (void)source;
#endif
}

}  // namespace brackwen
