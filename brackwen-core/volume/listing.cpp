#include <algorithm>

#include "brackwen-base/id_sort.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {
namespace {

constexpr uint64_t kRootDirectoryOid = 2;

}  // namespace

Result<InodeRecord> Volume::read_inode(uint64_t oid) const {
  std::optional<Result<InodeRecord>> inode;
  TRY(collect_records({oid, RecordType::Inode}, [&](ByteView /*key*/, ByteView value) {
    inode.emplace(parse_inode_record(oid, value));
    return false;
  }));
  if (!inode) return fail(ApfsError::path_not_found(fmt::format("inode {}", oid)));
  return std::move(*inode);
}

Result<std::vector<DirRecord>> Volume::dir_records(uint64_t parent_oid) const {
  std::vector<DirRecord> records;
  TRY(collect_records({parent_oid, RecordType::DirRecord}, [&](ByteView key, ByteView value) {
    if (auto record = parse_dir_record(key, value, superblock_.is_case_insensitive()))
      records.push_back(std::move(*record));
    return true;
  }));
  return records;
}

Result<void> Volume::for_each_dir_batch(uint64_t parent_oid, const DirBatchVisitor& visit) const {
  constexpr size_t kBatchRecords = 1024;
  const bool hashed = superblock_.hashes_names();
  std::vector<DirRecord> batch;
  for (uint32_t first_hash = 0;;) {
    // A batch ends between two hashes, so that the next can begin at a hash: the order of names that share one is
    // the writer's own.
    std::optional<uint32_t> last_hash;
    bool more = false;
    batch.clear();
    const RecordQuery query{parent_oid, RecordType::DirRecord,
                            hashed ? std::optional(std::pair(first_hash, kMaxNameHash)) : std::nullopt};
    TRY(collect_records(query, [&](ByteView key, ByteView value) {
      const uint32_t hash = hashed_key_name_hash(key);
      if (hashed && batch.size() >= kBatchRecords && hash != last_hash) {
        more = true;
        return false;
      }
      if (auto record = parse_dir_record(key, value, superblock_.is_case_insensitive()))
        batch.push_back(std::move(*record));
      last_hash = hash;
      return true;
    }));
    if (!batch.empty() && !TRY(visit(batch))) return {};
    if (!more) return {};
    first_hash = *last_hash + 1;
  }
}

Result<void> Volume::for_each_inode(const std::vector<DirRecord>& records,
                                    const std::function<void(size_t, const InodeRecord&)>& visit) const {
  std::vector<std::pair<uint64_t, size_t>> by_id;
  by_id.reserve(records.size());
  for (const DirRecord& record : records) by_id.emplace_back(record.file_id, by_id.size());
  sort_by_id(by_id);
  std::vector<uint64_t> ids;
  ids.reserve(by_id.size());
  for (const auto& [file_id, position] : by_id) ids.push_back(file_id);

  std::vector<bool> shown(records.size());
  read_inodes(ids, [&](size_t index, const InodeRecord& inode) {
    shown[by_id[index].second] = true;
    visit(by_id[index].second, inode);
  });
  // The pass passes by what it cannot read, and a lookup of each such inode says why. An entry whose inode the tree,
  // read whole, does not hold names nothing that could be shown.
  for (size_t position = 0; position < records.size(); ++position) {
    if (shown[position]) continue;
    auto inode = read_inode(records[position].file_id);
    if (inode) {
      visit(position, *inode);
    } else if (inode.error().kind() != ApfsError::Kind::PathNotFound) {
      return fail(inode.error());  // The first is enough: on a failing disk, each lookup waits for its retries.
    }
  }
  return {};
}

void Volume::read_inodes(std::span<const uint64_t> oids,
                         const std::function<void(size_t, const InodeRecord&)>& visit) const {
  // The inodes of a large folder fill more nodes than the source's cache holds, and would only push out what other
  // requests read again.
  constexpr size_t kManyInodes = 4096;
  std::optional<WalkScope> walking;
  if (oids.size() >= kManyInodes) walking.emplace(*this);
  fs_tree_.collect_inodes(
      oids, [this](uint64_t oid) { return read_fs_node(oid); },
      [&, inode = InodeRecord()](size_t index, ByteView value) mutable {
        if (decode_inode_record(oids[index], value, InodeName::Skip, inode)) visit(index, inode);
      });
}

Result<std::optional<DirRecord>> Volume::find_child(uint64_t parent_oid, std::string_view name) const {
  // A volume that hashes names finds a name in either Unicode normalisation form, and in any case when it ignores
  // case, as its writer does; a volume that does not hash compares bytes. The stored spelling wins over another one
  // that also matches, and text that is no UTF-8 matches itself alone, since its decoding would join distinct names.
  const bool hashed = superblock_.hashes_names();
  const bool ignore_case = superblock_.is_case_insensitive();
  const bool compares_text = hashed && is_valid_utf8(name);
  const std::u32string wanted = compares_text ? decomposed_code_points(name, ignore_case) : std::u32string();
  std::optional<DirRecord> exact;
  std::optional<DirRecord> equivalent;
  const RecordVisitor take_match = [&](ByteView key, ByteView value) {
    auto record = parse_dir_record(key, value, ignore_case);
    if (!record) return true;
    if (record->name == name) {
      exact = std::move(*record);
      return false;
    }
    if (compares_text && !equivalent && is_valid_utf8(record->name) &&
        decomposed_code_points(record->name, ignore_case) == wanted) {
      equivalent = std::move(*record);
    }
    return true;
  };
  const auto found = [&] { return exact ? std::move(exact) : std::move(equivalent); };

  if (hashed) {
    const uint32_t hash = directory_name_hash(name, ignore_case);
    TRY(collect_records({parent_oid, RecordType::DirRecord, std::pair(hash, hash)}, take_match));
    // The hash of an ASCII name leaves no room for doubt. For other names, the volume's writer may know a character
    // that our Unicode tables do not, or fold it otherwise; a miss then is no proof, and only the whole folder is.
    if (exact || equivalent || is_ascii(name)) return found();
  }
  TRY(collect_records({parent_oid, RecordType::DirRecord}, take_match));
  return found();
}

Result<ResolvedEntry> Volume::resolve_path(std::string_view path) const {
  if (is_locked()) return fail(ApfsError::volume_locked());
  const std::string normalized = normalize_volume_path(path);

  uint64_t oid = kRootDirectoryOid;
  std::string stored_path = "/";
  for (size_t start = 1; start < normalized.size();) {
    const size_t end = std::min(normalized.find('/', start), normalized.size());
    const std::optional<DirRecord> child =
        TRY(find_child(oid, std::string_view(normalized).substr(start, end - start)));
    if (!child) return fail(ApfsError::path_not_found(normalized));
    oid = child->file_id;
    stored_path = child_volume_path(stored_path, child->name);
    start = end + 1;
  }
  InodeRecord inode = TRY(read_inode(oid));
  return ResolvedEntry{std::move(inode), std::move(stored_path)};
}

Result<std::vector<EntryRecord>> Volume::list_dir(std::string_view path) const {
  const ResolvedEntry folder = TRY(resolve_path(path));
  if (folder.inode.kind() != EntryKind::Directory) return fail(ApfsError::not_a_directory(folder.path));
  const std::vector<DirRecord> records = TRY(dir_records(folder.inode.oid));

  std::vector<EntryRecord> entries(records.size());
  TRY(for_each_inode(records, [&](size_t position, const InodeRecord& inode) {
    const std::string& name = records[position].name;
    entries[position] = entry_record(inode, name, child_volume_path(folder.path, name), /*read_all_attributes=*/false);
  }));
  std::erase_if(entries, [](const EntryRecord& unheld) { return unheld.path.empty(); });
  sort_in_entry_order(entries);
  return entries;
}

}  // namespace brackwen
