#include "brackwen-core/services/space_tally.h"
#include "brackwen-core/services/visited_folders.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {
namespace {

struct SpaceWalk {
  const Volume& volume;
  SpaceTally tally;
  VisitedFolders visited;

  Result<void> walk_volume_space(uint64_t folder_oid, const std::string& folder_path, size_t depth) {
    if (depth > kMaxFolderDepth) return {};
    TRY(visited.enter(folder_oid, folder_path));
    const std::vector<DirRecord> records = TRY(volume.dir_records(folder_oid));

    struct Child {
      EntryKind kind = EntryKind::Other;
      uint64_t size = 0;
    };
    std::vector<Child> children(records.size());
    volume.for_each_inode(records, [&](size_t i, const InodeRecord& inode) {
      children[i] = {inode.kind(), inode.base_size()};
    });

    for (size_t i = 0; i < records.size(); ++i) {
      const DirRecord& record = records[i];
      if (children[i].kind == EntryKind::File) tally.add_file(folder_path, record.name, children[i].size);
      if (children[i].kind != EntryKind::Directory) continue;

      tally.enter_folder(record.name);
      // A damaged folder counts as empty: the figures for the rest are still worth having.
      (void)walk_volume_space(record.file_id, child_volume_path(folder_path, record.name), depth + 1);
      tally.leave_folder();
    }
    return {};
  }
};

}  // namespace

Result<SpaceReport> Volume::analyze_space(std::string_view start_path) const {
  const ResolvedEntry start = TRY(resolve_path(start_path));
  if (start.inode.kind() != EntryKind::Directory) return fail(ApfsError::not_a_directory(start.path));

  SpaceWalk walk{*this, SpaceTally(start.path)};
  TRY(walk.walk_volume_space(start.inode.oid, start.path, 0));
  return std::move(walk.tally).finish();
}

}  // namespace brackwen
