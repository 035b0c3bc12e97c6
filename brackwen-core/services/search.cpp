/*
 * Walks a volume's folders depth first from a start path and collects the entries that pass the
 * name, kind and size tests. The pattern is prepared before the walk, and one `Search` holds the
 * results, warnings and visited folders for all the recursive calls. Trouble with a single entry
 * becomes a warning and the walk goes on, but a folder that cannot be read or is met twice ends
 * the search with an error.
 */
#include "brackwen-core/services/name_matcher.h"
#include "brackwen-core/services/shared_streams.h"
#include "brackwen-core/services/visited_folders.h"
#include "brackwen-core/services/walk_warnings.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {
namespace {

constexpr size_t kDefaultLimit = 500;
constexpr size_t kMaxLimit = 5000;

struct Search {
  const Volume& volume;
  const SearchOptions& options;
  NameMatcher matcher;
  size_t limit;
  VisitedFolders visited;
  SharedStreams streams{volume};
  std::vector<EntryRecord> results;
  WalkWarnings warnings;

  // A folder counts as size 0, so a minimum of 1 leaves out all folders. Both bounds are
  // inclusive, and an absent kind is replaced by the inode's own and so passes.
  bool passes_filters(const InodeRecord& inode) const {
    const uint64_t size = inode.kind() == EntryKind::Directory ? 0 : inode.base_size();
    return inode.kind() == options.kind.value_or(inode.kind()) && size >= options.min_size.value_or(0) &&
           size <= options.max_size.value_or(kMaxU64);
  }

  Result<void> search_walk(uint64_t folder_oid, const std::string& folder_path, size_t depth) {
    if (results.size() >= limit) return {};
    if (depth > kMaxFolderDepth) {
      warnings.add(fmt::format("Maximum folder depth ({}) reached at '{}': what it holds was not searched",
                               kMaxFolderDepth, folder_path));
      return {};
    }
    TRY(visited.enter(folder_oid, folder_path));

    bool inside = false;  // Whether a failure is of a folder below, which named itself.
    Result<void> walked =
        volume.for_each_dir_batch(folder_oid, [&](const std::vector<DirRecord>& batch) -> Result<bool> {
          for (const DirRecord& record : batch) {
            // Checked before each record and again on entering a folder. A visit adds at most one
            // result of its own, so the limit is never exceeded.
            if (results.size() >= limit) return false;
            const Result<void> child = visit(record, folder_path, depth);
            inside = !child;
            TRY(child);
          }
          return true;
        });
    // Only the folder whose own reading failed adds its path; the folders above pass the error on
    // unchanged.
    if (!walked && !inside) return fail(walked.error().about(fmt::format("Could not read folder '{}'", folder_path)));
    return walked;
  }

  Result<void> visit(const DirRecord& record, const std::string& folder_path, size_t depth) {
    if (const auto named = volume.check_name(folder_path, record); !named) {
      warnings.add(named.error().message());
      return {};
    }
    // Most entries are files whose name does not match, and their inodes need not be read.
    const bool name_matches = matcher.matches(record.name);
    // A folder is read even when its name does not match, since matches may lie inside it.
    if (!name_matches && record.kind == EntryKind::File) return {};
    const std::string path = child_volume_path(folder_path, record.name);
    const auto inode = volume.read_inode(record.file_id);
    if (!inode) {
      warnings.add(fmt::format("Could not read inode {} ({}): {}", record.file_id, path, inode.error().message()));
      return {};
    }
    // This comes before the entry is listed or entered, so an inode that contradicts its record
    // does neither.
    if (const auto agrees = volume.check_entry(folder_path, record, *inode); !agrees) {
      warnings.add(agrees.error().message());
      return {};
    }

    if (name_matches && passes_filters(*inode)) {
      if (inode->kind() == EntryKind::File) {
        if (auto shared = streams.note(inode->oid, inode->private_id, folder_path, record.name))
          warnings.add(std::move(*shared));
      }
      results.push_back(volume.entry_record(*inode, record.name, path, /*read_all_attributes=*/false));
    }
    if (inode->kind() == EntryKind::Directory) TRY(search_walk(inode->oid, path, depth + 1));
    return {};
  }
};

}  // namespace

Result<SearchResults> Volume::search(std::string_view start_path, const SearchOptions& options) const {
  const ResolvedEntry start = TRY(resolve_path(start_path));
  auto matcher = NameMatcher::create(options);
  if (!matcher) return fail(ApfsError::invalid_structure(matcher.error()));

  const WalkScope walk(*this);
  // A limit of 0 gives 500, 20 stays 20 and 9000 becomes 5000.
  Search search{*this, options, std::move(*matcher),
                options.limit == 0 ? kDefaultLimit : std::min(options.limit, kMaxLimit)};
  TRY(search.search_walk(start.inode.oid, start.path, 0));
  return SearchResults{std::move(search.results), std::move(search.warnings).finish()};
}

}  // namespace brackwen
