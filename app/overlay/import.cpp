#include <vector>

#include "app/overlay/overlay.h"
#include "app/overlay/overlay_state.h"
#include "app/overlay/path_rules.h"
#include "brackwen-base/unicode.h"
#include "brackwen-platform/open_folder.h"
#include "brackwen-platform/stream_copy.h"

namespace brackwen {
namespace {

/// Reads what the user chose from the folders that hold it, held open, so that nothing swapped in meanwhile (a link
/// for a folder, say) leads the import elsewhere.
class HostImport {
 public:
  HostImport(OverlayState& state, std::optional<FileId> staging_root) : state_(state), staging_root_(staging_root) {}

  /// Answers the number of files staged.
  TextResult<uint64_t> import(HostPath path, std::string_view dest_dir) {
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    // The user's own choice, used as it stands; below it, nothing is followed.
    const OpenFolder holder = TRY(OpenFolder::open(path.has_parent_path() ? path.parent_path() : HostPath(".")));
    return import_entry(holder, path.filename().native(), dest_dir);
  }

 private:
  TextResult<uint64_t> import_entry(const OpenFolder& holder, const std::string& name, std::string_view dest_dir) {
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
      return fail(std::string("Invalid source filename"));
    }
    const FileMetadata found = TRY(holder.describe(name));
    TRY(validate_entry_name(name));

    switch (found.kind) {
      case FileKind::Directory: return import_folder(TRY(holder.folder(name)), found.id, dest_dir, name);
      case FileKind::File: {
        const auto copy = [&](AtomicFile& file) -> TextResult<void> {
          TRY(copy_file_content(TRY(holder.file(name)), file, false));
          return {};
        };
        TRY(state_.stage_file(join_volume_path(dest_dir, name), copy, "added"));
        return 1;
      }
      // A link could lead anywhere, also out of what the user chose; a FIFO would wait forever.
      case FileKind::Link:
      case FileKind::Device:
      case FileKind::Other: return 0;
    }
    return 0;
  }

  TextResult<uint64_t> import_folder(const OpenFolder& folder, const FileId& id, std::string_view dest_dir,
                                     const std::string& name) {
    // Importing a folder that holds the staging area would copy the copies for as long as there is room.
    if (staging_root_) {
      if (const auto inside = folder.lies_within(*staging_root_); inside && *inside) return 0;
    }
    // A bind mount can make a folder its own descendant.
    if (std::ranges::find(ancestors_, id) != ancestors_.end()) return 0;

    const std::string staged = TRY(state_.stage_new_folder(dest_dir, name));
    const std::vector<std::string> names = TRY(folder.names());
    ancestors_.push_back(id);
    uint64_t count = 0;
    for (const std::string& child : names) {
      auto imported = import_entry(folder, child, staged);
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
  std::optional<FileId> staging_root_;
  std::vector<FileId> ancestors_;
};

}  // namespace

TextResult<MutationResult> Overlay::import(std::string_view dest_dir, std::span<const std::string> host_paths) {
  Hold hold(*this, Hold::Copy);
  const auto staging_root = metadata(staging_dir_.parent_path());
  HostImport import(*state_, staging_root ? std::optional(staging_root->id) : std::nullopt);
  uint64_t count = 0;
  for (const std::string& host_path : host_paths) count += TRY(import.import(HostPath(host_path), dest_dir));
  return MutationResult{std::string(kStagedChangeMode), std::string(dest_dir), count, hold.summary()};
}

}  // namespace brackwen
