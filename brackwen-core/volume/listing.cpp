#include <algorithm>

#include "brackwen-base/id_sort.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {
namespace {

constexpr uint64_t kRootDirectoryOid = 2;

/// Damage met on the way to an entry, naming the folder or file that was being read: the request may name another.
ApfsError name_damage(const ApfsError& error, const std::string& path) {
  switch (error.kind()) {
    case ApfsError::Kind::InvalidStructure:
    case ApfsError::Kind::ChecksumMismatch:
    case ApfsError::Kind::ObjectNotFound:
    case ApfsError::Kind::Block: return error.about(fmt::format("'{}'", path));
    default: return error;
  }
}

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
    // Each batch decodes into the records of the one before, whose names' buffers serve again.
    size_t used = 0;
    const RecordQuery query{parent_oid, RecordType::DirRecord,
                            hashed ? std::optional(std::pair(first_hash, kMaxNameHash)) : std::nullopt};
    TRY(collect_records(query, [&](ByteView key, ByteView value) {
      const uint32_t hash = hashed_key_name_hash(key);
      if (hashed && used >= kBatchRecords && hash != last_hash) {
        more = true;
        return false;
      }
      if (used == batch.size()) batch.emplace_back();
      if (decode_dir_record(key, value, superblock_.is_case_insensitive(), batch[used])) ++used;
      last_hash = hash;
      return true;
    }));
    batch.resize(used);
    if (!batch.empty() && !TRY(visit(batch))) return {};
    if (!more) return {};
    first_hash = *last_hash + 1;
  }
}

Result<void> Volume::for_each_inode(std::string_view folder_path, const std::vector<DirRecord>& records,
                                    const std::function<void(size_t, const InodeRecord&)>& visit) const {
  std::vector<std::pair<uint64_t, size_t>> by_id;
  by_id.reserve(records.size());
  for (const DirRecord& record : records) by_id.emplace_back(record.file_id, by_id.size());
  sort_by_id(by_id);
  std::vector<uint64_t> ids;
  ids.reserve(by_id.size());
  for (const auto& [file_id, position] : by_id) ids.push_back(file_id);

  std::vector<bool> shown(records.size());
  Result<void> agrees;
  read_inodes(ids, [&](size_t index, const InodeRecord& inode) {
    const size_t position = by_id[index].second;
    if (!agrees) return;
    agrees = check_entry(folder_path, records[position], inode);
    if (!agrees) return;
    shown[position] = true;
    visit(position, inode);
  });
  TRY(std::move(agrees));
  // The pass passes by what it cannot read, and a lookup of each such inode says why. An entry whose inode the tree,
  // read whole, does not hold names nothing that could be shown.
  for (size_t position = 0; position < records.size(); ++position) {
    if (shown[position]) continue;
    auto inode = read_inode(records[position].file_id);
    if (inode) {
      TRY(check_entry(folder_path, records[position], *inode));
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
        if (decode_inode_record(oids[index], value, inode)) visit(index, inode);
      });
}

Result<void> Volume::check_entry(std::string_view folder_path, const DirRecord& record,
                                 const InodeRecord& inode) const {
  // The quick answer, which builds no text, for the many that agree; the rest are told apart below.
  if (is_sound_record_name(record, name_rule()) && agrees_with(record, inode)) return {};
  TRY(check_record_name(folder_path, record, name_rule(), inode.name));
  if (TRY(compare_entry(folder_path, record, inode)) == Disagreement::Identity && !TRY(has_sibling_link(record))) {
    return identity_failure(folder_path, record, &inode);
  }
  return {};
}

Result<void> Volume::check_entry(std::string_view folder_path, const DirRecord& record, const InodeFacts& inode) const {
  if (is_sound_record_name(record, name_rule()) && agrees_with(record, inode)) return {};
  TRY(check_name(folder_path, record));
  if (TRY(compare_entry(folder_path, record, inode)) == Disagreement::Identity &&
      !(inode.has_other_links && TRY(has_sibling_link(record)))) {
    return identity_failure(folder_path, record);
  }
  return {};
}

Result<void> Volume::check_name(std::string_view folder_path, const DirRecord& record) const {
  if (is_sound_record_name(record, name_rule())) return {};
  const auto inode = read_inode(record.file_id);
  return check_record_name(folder_path, record, name_rule(), inode ? inode->name : std::nullopt);
}

Result<bool> Volume::has_sibling_link(const DirRecord& record) const {
  // A sibling link holds the parent's id and the name, as an inode does for one of its links.
  constexpr size_t kNameOffset = 10;
  bool found = false;
  TRY(collect_records({record.file_id, RecordType::SiblingLink}, [&](ByteView /*key*/, ByteView value) {
    if (value.size() < kNameOffset) return true;
    const std::string_view stored = chars_of(clamped_slice(value, kNameOffset, read_u16_le(value, 8)));
    found = read_u64_le(value, 0) == record.parent_id &&
            utf8_lossy(stored.substr(0, stored.find_last_not_of('\0') + 1)) == record.name;
    return !found;
  }));
  return found;
}

Result<std::optional<DirRecord>> Volume::find_child(uint64_t parent_oid, std::string_view name) const {
  // The stored spelling wins over another one that the volume's rule also takes for the name, as its writer does.
  const bool hashed = superblock_.hashes_names();
  const bool ignore_case = superblock_.is_case_insensitive();
  const NameRule rule = name_rule();
  const std::string wanted = rule.folded(name);
  std::optional<DirRecord> exact;
  std::optional<DirRecord> equivalent;
  const RecordVisitor take_match = [&](ByteView key, ByteView value) {
    auto record = parse_dir_record(key, value, ignore_case);
    if (!record) return true;
    if (record->name == name) {
      exact = std::move(*record);
      return false;
    }
    if (hashed && !equivalent && rule.folded(record->name) == wanted) equivalent = std::move(*record);
    return true;
  };
  const auto found = [&] { return exact ? std::move(exact) : std::move(equivalent); };

  if (hashed) {
    // The hash is taken of the name as the volume normalises it, so every spelling of a name has the one key: its
    // records answer a hit and a miss alike. A stored name whose hash is not its own is damage, and named as such.
    const uint32_t hash = directory_name_hash(name, ignore_case);
    TRY(collect_records({parent_oid, RecordType::DirRecord, std::pair(hash, hash)}, take_match));
    // A name with a character that our tables do not know may have been hashed by the writer's newer ones, as the
    // record checks allow: only the whole folder can say that it is not there.
    if (exact || equivalent || knows_every_character(name)) return found();
  }
  // Keys without a hash are ordered by their names, and the tree is searched by hash alone: these volumes, which
  // compare bytes, are read whole, as is a hashing folder asked for a name beyond our tables.
  TRY(collect_records({parent_oid, RecordType::DirRecord}, take_match));
  return found();
}

Result<ResolvedEntry> Volume::resolve_path(std::string_view path) const {
  if (is_locked()) return fail(ApfsError::volume_locked());
  const std::string normalized = normalize_volume_path(path);

  // Each inode on the way is held to the record that led to it: a record that names another folder's inode would
  // lead into that folder under this one's name.
  InodeRecord inode = TRY(read_inode(kRootDirectoryOid));
  std::string stored_path = "/";
  for (size_t start = 1; start < normalized.size();) {
    const size_t end = std::min(normalized.find('/', start), normalized.size());
    const auto found = find_child(inode.oid, std::string_view(normalized).substr(start, end - start));
    if (!found) return fail(name_damage(found.error(), stored_path));
    const std::optional<DirRecord>& child = *found;
    if (!child) return fail(ApfsError::path_not_found(normalized));
    auto read = read_inode(child->file_id);
    if (!read) return fail(name_damage(read.error(), child_volume_path(stored_path, child->name)));
    inode = std::move(*read);
    TRY(check_entry(stored_path, *child, inode));
    stored_path = child_volume_path(stored_path, child->name);
    start = end + 1;
  }
  return ResolvedEntry{std::move(inode), std::move(stored_path)};
}

Result<std::vector<EntryRecord>> Volume::list_dir(std::string_view path) const {
  const ResolvedEntry folder = TRY(resolve_path(path));
  if (folder.inode.kind() != EntryKind::Directory) return fail(ApfsError::not_a_directory(folder.path));
  auto read = dir_records(folder.inode.oid);
  if (!read) return fail(name_damage(read.error(), folder.path));
  const std::vector<DirRecord>& records = *read;

  std::vector<EntryRecord> entries(records.size());
  TRY(for_each_inode(folder.path, records, [&](size_t position, const InodeRecord& inode) {
    const std::string& name = records[position].name;
    entries[position] = entry_record(inode, name, child_volume_path(folder.path, name), /*read_all_attributes=*/false);
  }));
  std::erase_if(entries, [](const EntryRecord& unheld) { return unheld.path.empty(); });
  sort_in_entry_order(entries);
  return entries;
}

}  // namespace brackwen
