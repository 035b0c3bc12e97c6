/*
 * Sends each change to the place that the kind of the open source calls for: a mounted source is
 * changed through the `mounted_` functions, a raw one through its overlay. For an edit to a raw
 * source the live volume is opened first and handed to the overlay, so a volume that cannot be
 * opened or is locked ends the job before the overlay is asked for anything. The functions at the
 * end deal with the overlay as a whole and need no volume.
 */
#include "app/commands/jobs.h"
#include "app/commands/mounted_branch.h"
#include "app/overlay/overlay.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-core/container/raw_source.h"

namespace brackwen {
namespace {

// The source must be a raw one: for a mounted source `std::get` throws, so each caller rules that
// case out first. The reference stays good while `source`, or another copy of its handle, keeps
// the overlay alive.
Overlay& overlay_of(const ActiveSource& source) { return *std::get<RawActiveSource>(source).overlay; }

/// The live view that a change is laid over, one for the request.
TextResult<Volume> live_volume(const ActiveSource& source, uint64_t volume_index) {
  // The volume comes from the raw container, without the staged changes; laying those over it is
  // left to the overlay.
  auto volume = std::get<RawActiveSource>(source).raw->container->open_volume(volume_index);
  if (!volume) return fail(volume.error().message());
  // Nothing can be shown over what cannot be read.
  if (volume->is_locked()) return fail(ApfsError::volume_locked().message());
  // Moved out of the result, which is done with here, instead of copied.
  return std::move(*volume);
}

}  // namespace

TextResult<MutationResult> create_apfs_folder_job(const ActiveSource& source, uint64_t volume_index,
                                                  const std::string& parent_path, const std::string& name) {
  // `get_if` gives null for a raw source, which then falls through to the overlay below.
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_create_folder(*mounted->mounted, volume_index, parent_path, name);
  // `TRY` leaves the function on an error, so `create_folder` runs only with a volume that is open
  // and unlocked.
  return overlay_of(source).create_folder(TRY(live_volume(source, volume_index)), parent_path, name);
}

TextResult<MutationResult> import_files_to_apfs_job(const ActiveSource& source, uint64_t volume_index,
                                                    const std::string& dest_dir,
                                                    const std::vector<std::string>& host_paths,
                                                    const ReplaceConsent& consent) {
  // Both branches get the same consent, so a dry run reaches the import code of either kind and is
  // not settled here.
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_import(*mounted->mounted, volume_index, dest_dir, host_paths, consent);
  return overlay_of(source).import(TRY(live_volume(source, volume_index)), dest_dir, host_paths, consent);
}

TextResult<MutationResult> save_apfs_text_file_job(const ActiveSource& source, uint64_t volume_index,
                                                   const std::string& path, const std::string& content, TextSave mode) {
  // Any mode but `CreateOnly` counts as a save that may replace the file.
  const bool create_only = mode == TextSave::CreateOnly;
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_save_text(*mounted->mounted, volume_index, path, content, create_only);
  // Opened before the two raw cases part, so a locked volume gives the same error for a new file
  // and for a save.
  const Volume volume = TRY(live_volume(source, volume_index));
  if (create_only) return overlay_of(source).create_text(volume, path, content);
  return overlay_of(source).save_text(volume, path, content);
}

TextResult<MutationResult> rename_apfs_entry_job(const ActiveSource& source, uint64_t volume_index,
                                                 const std::string& old_path, const std::string& new_name) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_rename(*mounted->mounted, volume_index, old_path, new_name);
  return overlay_of(source).rename(TRY(live_volume(source, volume_index)), old_path, new_name);
}

TextResult<MutationResult> delete_apfs_entry_job(const ActiveSource& source, uint64_t volume_index,
                                                 const std::string& path) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_delete(*mounted->mounted, volume_index, path);
  return overlay_of(source).remove(TRY(live_volume(source, volume_index)), path);
}

TextResult<MutationResult> transfer_apfs_entries_job(const ActiveSource& source, uint64_t volume_index,
                                                     const std::vector<std::string>& sources,
                                                     const std::string& dest_dir, const std::string& mode) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_transfer(*mounted->mounted, volume_index, sources, dest_dir, mode);
  // `mode` goes on as the text that came in; neither branch interprets it at this level.
  return overlay_of(source).transfer(TRY(live_volume(source, volume_index)), sources, dest_dir, mode);
}

TextResult<uint64_t> apply_overlay_to_dir_job(const ActiveSource& source, const std::string& dest_dir,
                                              const ReplaceConsent& consent) {
  // A mounted source has no overlay to write out, and this is answered as an error, not as a count
  // of 0.
  if (std::holds_alternative<MountedActiveSource>(source))
    return fail(std::string("Mounted APFS volumes already write directly."));
  // Never onto the image that is open.
  return overlay_of(source).apply(HostPath(dest_dir), std::get<RawActiveSource>(source).raw->protected_path, consent);
}

// None means that the source has no overlay at all, which is the case for a mounted one.
std::optional<OverlaySummary> overlay_summary_of(const ActiveSource& source) {
  if (std::holds_alternative<MountedActiveSource>(source)) return std::nullopt;
  return overlay_of(source).summary();
}

// The order of the two tests matters: `overlay_of` would throw for a mounted source, and the first
// test keeps it from being called.
bool overlay_may_hold_changes(const ActiveSource& source) {
  return std::holds_alternative<RawActiveSource>(source) && overlay_of(source).may_hold_changes();
}

// Succeeds without doing anything for a mounted source, so the caller need not know the kind. For
// a raw one a failure of the overlay is passed on.
TextResult<void> reset_overlay_of(const ActiveSource& source) {
  if (std::holds_alternative<RawActiveSource>(source)) TRY(overlay_of(source).reset());
  return {};
}

// Treats the two kinds as `reset_overlay_of` does, but calls the overlay's `discard`.
TextResult<void> discard_overlay_of(const ActiveSource& source) {
  if (std::holds_alternative<RawActiveSource>(source)) TRY(overlay_of(source).discard());
  return {};
}

}  // namespace brackwen
