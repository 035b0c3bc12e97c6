/*
 * Runs the searches, snapshot listings, space analyses, integrity checks and exports that are
 * asked of the active source. Each job first handles a mounted source, which goes to the
 * `mounted_` helpers; otherwise it works on a volume, or on the whole container, of the raw
 * source. Errors of the volume layer become plain text on the way out, and a failed step ends its
 * job at once.
 */
#include "app/commands/jobs.h"
#include "app/commands/mounted_branch.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/container/raw_source.h"

namespace brackwen {
namespace {

// A request has no say in this: `search_options` puts the same limit into every set of options it
// builds.
constexpr size_t kSearchLimit = 500;

TextResult<ExportSummary> export_from(const ActiveSource& source, uint64_t volume_index, const std::string& apfs_path,
                                      const std::string& dest_dir, bool verify_sha256,
                                      const std::optional<std::string>& snapshot, const ReplaceConsent& consent) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_export(*mounted->mounted, volume_index, apfs_path, dest_dir, verify_sha256, consent);
  // `raw_of` gives null for a mounted source, so it may be dereferenced only once the branch above
  // has returned.
  const RawSource& raw = *raw_of(source);
  const Volume view = TRY(as_text(open_view(raw, volume_index, snapshot)));
  // An export must never land on the image that it reads.
  const ExportOptions options{.verify_sha256 = verify_sha256, .open_source = raw.protected_path, .consent = consent};
  return as_text(view.export_path(apfs_path, HostPath(dest_dir), options));
}

}  // namespace

// An extension of two spaces leaves `options.extension` unset, while " pdf" is passed on with its
// space, since the trimmed text serves only for the test.
SearchOptions search_options(const SearchRequest& request) {
  SearchOptions options{.query = request.query, .limit = kSearchLimit, .use_regex = request.use_regex};
  // A blank extension filters nothing; any other is compared as it was typed.
  if (request.extension && !trim_white_space(*request.extension).empty()) options.extension = request.extension;
  return options;
}

TextResult<SearchResults> search_apfs_volume_job(const ActiveSource& source, const SearchRequest& request) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_search(*mounted->mounted, request);
  const SearchOptions options = search_options(request);
  const Volume view = TRY(as_text(open_view(*raw_of(source), request.volume_index, request.snapshot)));
  return as_text(view.search(request.start_path, options));
}

// For a mounted source the list is always empty, but the volume index is still checked, so an
// empty list means that the volume exists and a wrong index is an error.
TextResult<std::vector<SnapshotInfo>> list_apfs_snapshots_job(const ActiveSource& source, uint64_t volume_index) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source)) {
    if (!mounted_has_volume(*mounted->mounted, volume_index)) return fail("Volume index {} not found", volume_index);
    return std::vector<SnapshotInfo>();
  }
  const Volume volume = TRY(as_text(raw_of(source)->container->open_volume(volume_index)));
  return as_text(volume.list_snapshots());
}

TextResult<SpaceReport> analyze_apfs_space_job(const ActiveSource& source, uint64_t volume_index,
                                               const std::string& start_path,
                                               const std::optional<std::string>& snapshot) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_space(*mounted->mounted, volume_index, start_path);
  const Volume view = TRY(as_text(open_view(*raw_of(source), volume_index, snapshot)));
  return as_text(view.analyze_space(start_path));
}

TextResult<IntegrityReport> verify_apfs_integrity_job(const ActiveSource& source) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source)) return mounted_integrity(*mounted->mounted);
  return raw_of(source)->container->verify_integrity();
}

// The export runs first, and if it fails its error is returned alone, without the warnings of the
// source. On success the source's warnings come before the export's own: one from the source and
// two from the export make a list of three, with the source's at the front.
TextResult<ExportSummary> export_apfs_path_job(const ActiveSource& source, uint64_t volume_index,
                                               const std::string& apfs_path, const std::string& dest_dir,
                                               bool verify_sha256, const std::optional<std::string>& snapshot,
                                               const ReplaceConsent& consent) {
  ExportSummary summary = TRY(export_from(source, volume_index, apfs_path, dest_dir, verify_sha256, snapshot, consent));
  // What opening the source said holds for all that is copied from it: from a source cut short, or shown at an older
  // checkpoint, even an export that found nothing to write is no clean success.
  std::vector<std::string> warnings = active_source_summary(source).warnings;
  // The strings are moved out of `summary.warnings`, which holds only spent ones until the
  // assignment below replaces the list.
  warnings.insert(warnings.end(), std::make_move_iterator(summary.warnings.begin()),
                  std::make_move_iterator(summary.warnings.end()));
  summary.warnings = std::move(warnings);
  return summary;
}

}  // namespace brackwen
