#include <algorithm>
#include <unordered_map>

#include "brackwen-base/id_sort.h"
#include "brackwen-core/services/shared_streams.h"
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
  SharedStreams streams{volume};

  Result<void> walk_volume_space(uint64_t folder_oid, const std::string& folder_path, size_t depth) {
    if (depth > kMaxFolderDepth) {
      tally.warn(fmt::format("Maximum folder depth ({}) reached at '{}': what it holds is not counted", kMaxFolderDepth,
                             folder_path));
      return {};
    }
    TRY(visited.enter(folder_oid, folder_path));

    // The inodes are read in the order of the disk, which for a large folder is many times faster than that of the
    // records; the names are read again after, so that no folder is held whole. The children stay in the order of the
    // records, so that the second reading finds each by its place.
    struct Child {
      uint64_t oid = 0;
      uint64_t size = 0;
      InodeFacts facts;  ///< What its record must agree with.
    };
    std::vector<Child> children;
    std::vector<bool> read;                              ///< Whether a child's inode could be read.
    std::unordered_map<size_t, uint64_t> clone_streams;  ///< By place, the streams of files whose id is not their own.
    std::vector<DirRecord> only_batch;                   ///< The records of a folder that fits in one batch.
    size_t batches = 0;
    TRY(volume.for_each_dir_batch(folder_oid, [&](std::vector<DirRecord>& batch) -> Result<bool> {
      for (const DirRecord& record : batch) children.push_back({.oid = record.file_id});
      if (++batches == 1) {
        only_batch = std::move(batch);
      } else {
        only_batch = {};
      }
      return true;
    }));
    read.resize(children.size());
    // The order of the disk, with each oid's place among the children, for one pass through the tree.
    std::vector<std::pair<uint64_t, size_t>> by_oid;
    by_oid.reserve(children.size());
    for (size_t position = 0; position < children.size(); ++position)
      by_oid.emplace_back(children[position].oid, position);
    sort_by_id(by_oid);
    std::vector<uint64_t> oids;
    oids.reserve(by_oid.size());
    for (const auto& [oid, position] : by_oid) oids.push_back(oid);
    volume.read_inodes(oids, [&](size_t index, const InodeRecord& inode) {
      const size_t position = by_oid[index].second;
      children[position] = {by_oid[index].first, inode.base_size(), InodeFacts::of(inode, folder_oid)};
      read[position] = true;
      if (inode.kind() == EntryKind::File && inode.private_id != inode.oid) {
        clone_streams[position] = inode.private_id;
      }
    });
    const auto find = [&](uint64_t oid) -> std::optional<size_t> {
      const auto found =
          std::partition_point(by_oid.begin(), by_oid.end(), [&](const auto& x) { return x.first < oid; });
      return found != by_oid.end() && found->first == oid ? std::optional(found->second) : std::nullopt;
    };
    size_t place = 0;
    const auto count = [&](std::vector<DirRecord>& batch) -> Result<bool> {
      for (const DirRecord& record : batch) {
        const bool in_place = place < children.size() && children[place].oid == record.file_id;
        const std::optional<size_t> found = in_place ? std::optional(place) : find(record.file_id);
        ++place;
        // A disk that answers a second reading otherwise than the first is no reason to read past the list.
        if (!found) continue;
        const Child& child = children[*found];
        if (!read[*found]) {
          if (const auto named = volume.check_name(folder_path, record); !named) {
            tally.warn(named.error().message());
          } else {
            tally.warn(fmt::format("Could not read inode {} ({})", record.file_id,
                                   child_volume_path(folder_path, record.name)));
          }
          continue;
        }
        if (const auto agrees = volume.check_entry(folder_path, record, child.facts); !agrees) {
          tally.warn(agrees.error().message());
          continue;
        }
        const EntryKind kind = kind_of_type(child.facts.mode >> 12);
        if (kind == EntryKind::File) {
          const auto clone = clone_streams.empty() ? clone_streams.end() : clone_streams.find(*found);
          const uint64_t stream = clone == clone_streams.end() ? child.oid : clone->second;
          if (auto shared = streams.note(child.oid, stream, folder_path, record.name)) tally.warn(std::move(*shared));
          tally.add_file(folder_path, record.name, child.size);
        }
        if (kind != EntryKind::Directory) continue;

        tally.enter_folder(record.name);
        // A damaged folder counts as empty, and says so: the figures for the rest are still worth having.
        const std::string path = child_volume_path(folder_path, record.name);
        if (const auto walked = walk_volume_space(record.file_id, path, depth + 1); !walked) {
          tally.warn(fmt::format("Could not read folder '{}': {}", path, walked.error().message()));
        }
        tally.leave_folder();
      }
      return true;
    };
    if (batches > 1) return volume.for_each_dir_batch(folder_oid, count);
    TRY(count(only_batch));
    return {};
  }
};

}  // namespace

Result<SpaceReport> Volume::analyze_space(std::string_view start_path) const {
  const ResolvedEntry start = TRY(resolve_path(start_path));
  if (start.inode.kind() != EntryKind::Directory) return fail(ApfsError::not_a_directory(start.path));

  const WalkScope walking(*this);
  SpaceWalk walk{*this, SpaceTally(start.path)};
  TRY(walk.walk_volume_space(start.inode.oid, start.path, 0));
  return std::move(walk.tally).finish();
}

}  // namespace brackwen
