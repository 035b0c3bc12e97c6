#include <vector>

#include "app/overlay/overlay.h"
#include "app/overlay/overlay_state.h"
#include "app/overlay/path_rules.h"
#include "brackwen-base/unicode.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

class HostImport {
 public:
  HostImport(OverlayState& state, std::optional<HostPath> staging_root)
      : state_(state), staging_root_(std::move(staging_root)) {}

  /// Answers the number of files staged.
  TextResult<uint64_t> import(HostPath path, std::string_view dest_dir) {
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    const FileMetadata found = TRY(link_metadata(path));
    const HostPath name_part = path.filename();
    const std::string& name = name_part.native();
    if (name.empty() || name_part == "." || name_part == ".." || !is_valid_utf8(name)) {
      return fail(std::string("Invalid source filename"));
    }
    TRY(validate_entry_name(name));

    switch (found.kind) {
      case FileKind::Directory: return import_folder(path, found.id, dest_dir, name);
      case FileKind::File: {
        TRY(state_.stage_file(join_volume_path(dest_dir, name), host_file_writer(path), "added"));
        return 1;
      }
      // A link could lead anywhere, also out of what the user chose; a FIFO would wait forever.
      case FileKind::Link:
      case FileKind::Device:
      case FileKind::Other: return 0;
    }
    return 0;
  }

 private:
  TextResult<uint64_t> import_folder(const HostPath& path, const FileId& id, std::string_view dest_dir,
                                     const std::string& name) {
    // Importing a folder that holds the staging area would copy the copies for as long as there is room.
    if (staging_root_) {
      if (const auto canonical = canonical_path(path); canonical && is_within(*canonical, *staging_root_)) return 0;
    }
    // A bind mount can make a folder its own descendant.
    if (std::ranges::find(ancestors_, id) != ancestors_.end()) return 0;

    const std::string folder = TRY(state_.stage_new_folder(dest_dir, name));
    const std::vector<std::string> names = TRY(list_folder(path));
    ancestors_.push_back(id);
    uint64_t count = 0;
    for (const std::string& child : names) {
      auto imported = import(path / child, folder);
      if (!imported) {
        ancestors_.pop_back();
        return imported;
      }
      count += *imported;
    }
    ancestors_.pop_back();
    return count;
  }

  OverlayState& state_;
  std::optional<HostPath> staging_root_;
  std::vector<FileId> ancestors_;
};

}  // namespace

TextResult<MutationResult> Overlay::import(std::string_view dest_dir, std::span<const std::string> host_paths) {
  const std::lock_guard lock(mutex_);
  const auto staging_root = canonical_path(staging_dir_.parent_path());
  HostImport import(*state_, staging_root ? std::optional(*staging_root) : std::nullopt);
  uint64_t count = 0;
  for (const std::string& host_path : host_paths) count += TRY(import.import(HostPath(host_path), dest_dir));
  return MutationResult{std::string(kStagedChangeMode), std::string(dest_dir), count, state_->summary()};
}

}  // namespace brackwen
