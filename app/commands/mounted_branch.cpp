#include "app/commands/mounted_branch.h"

namespace brackwen {
namespace {

constexpr std::string_view kUnavailable = "Host-mounted volumes are not supported in this build.";

Failure<std::string> unavailable() { return {std::string(kUnavailable)}; }

}  // namespace

bool mounted_sources_available() { return false; }

TextResult<std::shared_ptr<const MountedSource>> open_mounted(const std::string& /*path*/,
                                                              const std::shared_ptr<const DiskScan>& /*scan*/) {
  return unavailable();
}

// Without host-mounted support no such source can be opened, so the calls below are never reached.

SourceSummary mounted_summary(const MountedSource& /*source*/) { return {}; }

TextResult<std::vector<EntryRecord>> mounted_list(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                                  const std::string& /*path*/) {
  return unavailable();
}

TextResult<EntryDetails> mounted_stat(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                      const std::string& /*path*/) {
  return unavailable();
}

TextResult<PreviewBytes> mounted_preview(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                         const std::string& /*path*/, uint64_t /*start*/,
                                         std::optional<uint64_t> /*max_bytes*/) {
  return unavailable();
}

TextResult<std::vector<EntryRecord>> mounted_search(const MountedSource& /*source*/, const SearchRequest& /*request*/) {
  return unavailable();
}

bool mounted_has_volume(const MountedSource& /*source*/, uint64_t /*volume_index*/) { return false; }

TextResult<SpaceReport> mounted_space(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                      const std::string& /*start_path*/) {
  return unavailable();
}

IntegrityReport mounted_integrity(const MountedSource& /*source*/) { return {}; }

TextResult<ExportSummary> mounted_export(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                         const std::string& /*path*/, const std::string& /*dest_dir*/,
                                         bool /*verify_sha256*/) {
  return unavailable();
}

TextResult<MutationResult> mounted_create_folder(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                                 const std::string& /*parent_path*/, const std::string& /*name*/) {
  return unavailable();
}

TextResult<MutationResult> mounted_import(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                          const std::string& /*dest_dir*/,
                                          const std::vector<std::string>& /*host_paths*/) {
  return unavailable();
}

TextResult<MutationResult> mounted_save_text(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                             const std::string& /*path*/, const std::string& /*content*/) {
  return unavailable();
}

TextResult<MutationResult> mounted_rename(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                          const std::string& /*old_path*/, const std::string& /*new_name*/) {
  return unavailable();
}

TextResult<MutationResult> mounted_delete(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                          const std::string& /*path*/) {
  return unavailable();
}

TextResult<MutationResult> mounted_transfer(const MountedSource& /*source*/, uint64_t /*volume_index*/,
                                            const std::vector<std::string>& /*sources*/,
                                            const std::string& /*dest_dir*/, const std::string& /*mode*/) {
  return unavailable();
}

}  // namespace brackwen
