#include <algorithm>
#include <chrono>
#include <iterator>
#include <random>
#include <set>

#include "brackwen-core/container/raw_source.h"
#include "brackwen-platform/environment.h"
#include "core/built_images.h"
#include "support/host_files.h"
#include "support/image_builder/object.h"
#include "support/sample_images.h"

// Random damage to metadata blocks, with their checksums repaired so that it gets past them, as a failing disk or a
// faulty writer leaves it, pointers that lead to another valid block, and metadata blocks that cannot be read at all.
// Every export of a damaged image is compared with the undamaged image's. A file that differs must be named in a
// warning, or the whole export must fail, unless the reader could not have known:
//
// - The records that describe the file, as the damaged image holds them, are compared with the undamaged image's.
//   When one of them now says something else (a size, an extent that points at other valid blocks, a name, an entry
//   that names another inode), the damage is a lie that the format cannot refute: it keeps no checksum of file data.
//   Unless the changed records leave a stream with less in its extents than it has allocated: that, the format
//   refutes.
// - When records were only lost, or nothing that describes the file changed at all, the reader could have known (the
//   format keeps allocated sizes, key order and field tables to check them by), and a silent difference fails the
//   sweep.
//
// BRACKWEN_DAMAGE_ROUNDS sets the number of rounds (a short run by default, bounded in time as well), and
// BRACKWEN_DAMAGE_SEED the first seed; a finding names its seed, which repeats it alone.

namespace brackwen::test {
namespace {

using Record = std::pair<Bytes, Bytes>;

std::optional<uint64_t> environment_number(const char* name) {
  const std::optional<std::string> text = environment_variable(name);
  if (!text || text->empty()) return std::nullopt;
  return std::stoull(*text);
}

/// What the walk of the tree finds, node by node, independently of the lookups: unreadable nodes are passed over.
std::set<Record> all_records(const Volume& volume) {
  std::set<Record> records;
  std::set<uint64_t> seen;
  std::vector<std::pair<uint64_t, size_t>> stack{{volume.superblock().root_tree_oid, 0}};
  while (!stack.empty() && seen.size() < 100'000) {
    const auto [oid, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxTreeDepth || !seen.insert(oid).second) continue;
    const auto node = volume.read_fs_node(oid);
    if (!node) continue;
    for (uint32_t i = 0; i < std::min(node->key_count(), node->capacity()); ++i) {
      const auto entry = node->entry(i, BtreeInfo{});
      if (!entry) continue;
      if (node->is_leaf()) {
        records.emplace(to_bytes(entry->key), to_bytes(entry->value));
      } else if (entry->value.size() >= sizeof(uint64_t)) {
        stack.emplace_back(read_u64_le(entry->value, 0), depth + 1);
      }
    }
  }
  return records;
}

uint64_t object_of(const Record& record) {
  return record.first.size() < 8 ? 0 : read_u64_le(record.first, 0) & kObjectIdMask;
}

/// The objects whose records describe a file: its inode and stream, and each folder on its path.
std::set<uint64_t> objects_describing(const Volume& volume, const std::string& path) {
  std::set<uint64_t> objects{2};
  for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
    objects.insert(must(volume.resolve_path(path.substr(0, end))).inode.oid);
  }
  const InodeRecord inode = must(volume.resolve_path(path)).inode;
  objects.insert({inode.oid, inode.private_id});
  for (const XattrRecord& xattr : must(volume.xattrs(inode.oid))) {
    if (const auto* stream = std::get_if<XattrStream>(&xattr.content)) objects.insert(stream->stream_oid);
  }
  return objects;
}

/// Whether, by the records that the damaged image holds, a stream of the file has fewer bytes in its extents than it
/// has allocated, or a regular file has extents but no data stream: changes that the format itself refutes.
bool lacks_allocated_data(const Volume& volume, const std::set<Record>& records, const std::string& path) {
  const auto resolved = volume.resolve_path(path);
  if (!resolved) return false;
  const auto extent_bytes = [&](uint64_t stream_id) -> std::optional<uint64_t> {
    std::optional<uint64_t> held;
    for (const auto& [key, value] : records) {
      if (key.size() >= 16 && value.size() >= 8 && read_u64_le(key, 0) == (stream_id | uint64_t{8} << kRecordTypeShift))
        held = held.value_or(0) + (read_u64_le(value, 0) & 0x00FF'FFFF'FFFF'FFFF);
    }
    return held;
  };
  const auto lacks = [&](uint64_t stream_id, const Dstream& dstream) {
    return dstream.size != 0 && extent_bytes(stream_id).value_or(0) < dstream.alloced_size;
  };

  const InodeRecord& inode = resolved->inode;
  if (inode.kind() == EntryKind::File) {
    if (!inode.dstream && !inode.is_compressed() && extent_bytes(inode.private_id)) return true;
    if (inode.dstream && lacks(inode.private_id, *inode.dstream)) return true;
  }
  for (const XattrRecord& xattr : volume.xattrs(inode.oid).value_or(std::vector<XattrRecord>{})) {
    const auto* stream = std::get_if<XattrStream>(&xattr.content);
    if (stream != nullptr && lacks(stream->stream_oid, stream->dstream)) return true;
  }
  return false;
}

/// A field of a block that names another object, by its address or through an object map.
struct Pointer {
  size_t offset = 0;
  bool is_virtual = false;
};

/// The pointers of a container's or a volume's superblock, a checkpoint map, an index node, or an object map's leaf.
std::vector<Pointer> pointers_in(std::span<const uint8_t> block) {
  constexpr uint32_t kVirtualStorage = 0;
  constexpr uint32_t kStorageMask = 0xC000'0000;
  const ObjectHeader header = ObjectHeader::read(block);
  std::vector<Pointer> pointers;
  switch (static_cast<ObjectType>(header.type())) {
    case ObjectType::ContainerSuperblock:
      pointers.push_back({160, false});
      for (size_t slot = 0; slot < std::min<uint32_t>(read_u32_le(block, 180), 100); ++slot) {
        if (read_u64_le(block, 184 + 8 * slot) != 0) pointers.push_back({184 + 8 * slot, true});
      }
      break;
    case ObjectType::CheckpointMap:
      for (size_t entry = 0; entry < std::min<size_t>(read_u32_le(block, 36), (block.size() - 40) / 40); ++entry)
        pointers.push_back({72 + 40 * entry, false});
      break;
    case ObjectType::VolumeSuperblock:
      pointers = {{128, false}, {136, true}, {144, false}, {152, (read_u32_le(block, 124) & 0x4000'0000) == 0}};
      break;
    case ObjectType::TreeRoot:
    case ObjectType::TreeNode: {
      const uint16_t flags = read_u16_le(block, 32);
      const bool is_index = read_u16_le(block, 34) != 0;
      const bool maps_objects = header.subtype() == static_cast<uint32_t>(ObjectType::ObjectMap);
      if (!is_index && !maps_objects) break;
      const bool fixed = (flags & 4) != 0;
      const size_t toc = 56 + read_u16_le(block, 40);
      const size_t values_end = block.size() - ((flags & 1) != 0 ? 40 : 0);
      const bool names_virtually =
          is_index && (static_cast<uint32_t>(header.type_and_subtype) & kStorageMask) == kVirtualStorage;
      for (uint32_t i = 0; i < read_u32_le(block, 36) && toc + (i + 1) * 8 <= block.size(); ++i) {
        const size_t value_offset = read_u16_le(block, toc + i * (fixed ? 4 : 8) + (fixed ? 2 : 4));
        // An index entry's value is the child's id; an object map's leaf holds the address behind flags and size.
        const size_t field = values_end - value_offset + (is_index ? 0 : 8);
        if (value_offset <= values_end && field + 8 <= values_end) pointers.push_back({field, names_virtually});
      }
      break;
    }
    default: break;
  }
  return pointers;
}

struct Subject {
  std::string name;
  Bytes container;
  std::vector<uint64_t> metadata_blocks;
  std::vector<uint64_t> pointer_blocks;  ///< Those that hold a pointer to another object.
  uint32_t block_size = 4096;
  Tree exported;  ///< By path below the volume's folder.
  std::set<Record> records;
  std::map<std::string, std::set<uint64_t>> describing;  ///< For each file.
};

Tree export_tree(const Volume& volume, const TempFolder& out) {
  const ExportSummary summary = must(volume.export_path("/", out.path(), {}));
  return tree_of(summary.destination);
}

Subject make_subject(std::string name, Bytes container, std::vector<uint64_t> metadata_blocks, uint32_t block_size) {
  Subject subject{std::move(name), std::move(container), std::move(metadata_blocks), {}, block_size, {}, {}, {}};
  for (const uint64_t block : subject.metadata_blocks) {
    if (!pointers_in(ByteView(subject.container).subspan(block * block_size, block_size)).empty())
      subject.pointer_blocks.push_back(block);
  }
  const auto opened = open_container(subject.container);
  const Volume volume = must(opened->open_volume(0));
  const TempFolder out;
  subject.exported = export_tree(volume, out);
  subject.records = all_records(volume);
  for (const auto& [path, content] : subject.exported) {
    if (content != "<folder>") subject.describing[path] = objects_describing(volume, "/" + path);
  }
  return subject;
}

Subject built_subject() {
  ImageBuilder builder({.object_map_records_per_node = 3});
  VolumeBuilder& v = builder.volume("Data", {.records_per_node = 4});
  for (int i = 0; i < 40; ++i) v.file(fmt::format("/many/file{:02}", i), fmt::format("content of file {}", i));
  Bytes holes = Content::noise(6 * 4096 + 10, 3).bytes();
  std::fill(holes.begin() + 4096, holes.begin() + 3 * 4096, 0);
  v.file("/shapes/scattered", Content::noise(5 * 4096 + 7, 1), {.extent_blocks = 1});
  v.file("/shapes/holes", holes, {.extent_blocks = 1, .zero_blocks = ZeroBlocks::kHoles});
  v.file("/shapes/gaps", holes, {.extent_blocks = 2, .zero_blocks = ZeroBlocks::kGaps, .own_stream_id = true});
  v.sparse_file("/shapes/sparse", 9 * 4096);
  v.compressed_file("/packed/forked", Content::prose(150'000), Compression::kZlibFork);
  v.compressed_file("/packed/inline", Content::prose(900), Compression::kLzvnInline);
  v.file("/attributes/holder", "has attributes").stream_xattr("/attributes/holder", "big", Content::noise(9000, 2));
  v.xattr("/attributes/holder", "small", Content(bytes_of("inline")));
  v.file("/deep/a/b/c/d/leaf", "bottom").hard_link("/deep/again", "/deep/a/b/c/d/leaf");
  v.symlink("/deep/link", "a/b");
  const Image image = builder.build();
  return make_subject("built", image.bytes, image.layout.metadata_blocks, image.layout.block_size);
}

/// The blocks of a container written by macOS that carry a checksum, found by it.
std::vector<uint64_t> checksummed_blocks(const Bytes& container, uint32_t block_size) {
  std::vector<uint64_t> blocks;
  for (uint64_t block = 0; (block + 1) * block_size <= container.size(); ++block) {
    const ByteView bytes = ByteView(container).subspan(block * block_size, block_size);
    if (read_u64_le(bytes, 0) != 0 && fletcher64(bytes) == read_u64_le(bytes, 0)) blocks.push_back(block);
  }
  return blocks;
}

std::vector<Subject> subjects() {
  std::vector<Subject> all;
  all.push_back(built_subject());
  if (sample_folder().empty()) return all;
  for (const SampleImage& image : sample_images()) {
    if (image.passphrase) continue;  // Its one volume is empty.
    const RawSource raw = must(open_container_at_path(image.path));
    const auto& partitions = raw.partition_map.partitions;
    const PartitionInfo& partition = *std::find_if(partitions.begin(), partitions.end(), [&](const auto& candidate) {
      return candidate.index == raw.selected_partition_index;
    });
    Bytes container = must(raw.source->read_vec(partition.offset_bytes, partition.size_bytes));
    const uint32_t block_size = raw.container->summary().block_size;
    std::vector<uint64_t> blocks = checksummed_blocks(container, block_size);
    all.push_back(make_subject(image.path.filename().string(), std::move(container), std::move(blocks), block_size));
  }
  return all;
}

struct Tally {
  uint64_t rounds = 0;
  uint64_t redirected = 0;
  uint64_t refused = 0;       ///< The container or the volume did not open, or the export failed: named.
  uint64_t identical = 0;     ///< Every file arrived as it was.
  uint64_t warned = 0;        ///< Rounds where each file that differed was named.
  uint64_t undetectable = 0;  ///< Rounds with a silent difference that a changed record explains.
  std::map<uint64_t, uint64_t> changed_types;  ///< What the changed records that explain a difference are.
  std::vector<std::string> findings;
};

/// Each export flushes its files: in memory, that costs nothing.
std::filesystem::path scratch_folder() {
  const std::filesystem::path memory = "/dev/shm";
  return std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
}

bool is_named(const std::vector<std::string>& warnings, const std::string& path) {
  // A warning names the file or a folder on its way.
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    for (const std::string& warning : warnings) {
      if (warning.find(name) != std::string::npos) return true;
    }
    start = end + 1;
  }
  return false;
}

/// Points one pointer of the block at another valid object, and says which; nothing when the block has none.
std::optional<std::string> redirect_pointer(const Subject& subject, std::span<uint8_t> target,
                                            std::mt19937_64& random) {
  const std::vector<Pointer> pointers = pointers_in(target);
  if (pointers.empty()) return std::nullopt;
  const Pointer pointer = pointers[random() % pointers.size()];
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint64_t other = subject.metadata_blocks[random() % subject.metadata_blocks.size()];
    const ByteView other_block = ByteView(subject.container).subspan(other * subject.block_size, subject.block_size);
    const ObjectHeader header = ObjectHeader::read(other_block);
    const bool is_virtual = (static_cast<uint32_t>(header.type_and_subtype) & 0xC000'0000) == 0;
    if (is_virtual != pointer.is_virtual) continue;
    const uint64_t value = pointer.is_virtual ? header.oid : other;
    if (value == read_u64_le(target, pointer.offset)) continue;
    poke(target, pointer.offset, 8, value);
    return fmt::format(" {}->{}", pointer.offset, value);
  }
  return std::nullopt;
}

void run_round(const Subject& subject, uint64_t seed, Tally& tally) {
  std::mt19937_64 random(seed);
  Bytes bytes = subject.container;
  // One round in five makes the block unreadable, as a bad sector does, and one in five points a pointer of a block
  // that has any at another valid block.
  const uint64_t kind = random() % 5;
  const bool unreadable = kind == 0;
  const bool redirects = kind == 1;
  const std::vector<uint64_t>& candidates = redirects ? subject.pointer_blocks : subject.metadata_blocks;
  const uint64_t block = candidates[random() % candidates.size()];
  const std::span<uint8_t> target(bytes.data() + block * subject.block_size, subject.block_size);
  std::string changes;
  if (redirects) changes = " redirect" + redirect_pointer(subject, target, random).value_or(" of nothing");
  for (uint64_t n = unreadable || redirects ? 0 : 1 + random() % 3; n-- > 0;) {
    // Most of a node is free space. The changes go to its header and table of contents, where one byte reshapes it, to
    // the first keys and to the last values, and anywhere at all.
    const size_t keys = std::min<size_t>(56 + read_u16_le(target, 42), subject.block_size - 512);
    const size_t zones[][2] = {{8, 128}, {keys, keys + 400}, {subject.block_size - 440, subject.block_size}, {8, 4096}};
    const auto [start, end] = zones[random() % std::size(zones)];
    const size_t offset = start + random() % (end - start);
    const auto value = static_cast<uint8_t>(random());
    changes += fmt::format(" {}={:#04x}", offset, value);
    target[offset] = value;
  }
  repair_checksum(target);
  const std::string round =
      fmt::format("{} seed {} block {}:{}", subject.name, seed, block, unreadable ? " unreadable" : changes);

  ++tally.rounds;
  if (redirects) ++tally.redirected;
  const auto source = memory_source(bytes);
  if (unreadable) source->bad_byte = block * subject.block_size + random() % subject.block_size;
  const auto container = Container::open(source);
  if (!container) return void(++tally.refused);
  const auto volume = (*container)->open_volume(0);
  if (!volume) return void(++tally.refused);
  const TempFolder out(scratch_folder());
  const auto summary = volume->export_path("/", out.path(), {});
  if (!summary) return void(++tally.refused);
  const Tree exported = tree_of(summary->destination);

  std::optional<std::set<Record>> records;
  bool differs = false;
  bool silent = false;
  for (const auto& described : subject.describing) {
    const std::string& path = described.first;
    const std::set<uint64_t>& objects = described.second;
    const auto found = exported.find(path);
    if (found != exported.end() && found->second == subject.exported.at(path)) continue;
    differs = true;
    if (is_named(summary->warnings, path)) continue;
    silent = true;

    if (!records) records = all_records(*volume);
    const auto describes = [&](const Record& record) { return objects.contains(object_of(record)); };
    bool changed = false;
    for (const Record& record : *records) {
      if (!describes(record) || subject.records.contains(record)) continue;
      changed = true;
      ++tally.changed_types[record.first.size() < 8 ? 0 : read_u64_le(record.first, 0) >> kRecordTypeShift];
    }
    if (changed && !lacks_allocated_data(*volume, *records, "/" + path)) continue;
    const bool lost = std::any_of(subject.records.begin(), subject.records.end(), [&](const Record& record) {
      return describes(record) && !records->contains(record);
    });
    const char* records_were = changed ? "changed, leaving allocated data without extents"
                               : lost  ? "only lost"
                                       : "unchanged";
    tally.findings.push_back(fmt::format("{}: '{}' {} with no warning, its records {}", round, path,
                                         found == exported.end() ? "is missing" : "differs", records_were));
  }
  if (!differs) {
    ++tally.identical;
  } else if (!silent) {
    ++tally.warned;
  } else {
    ++tally.undetectable;
  }
}

TEST(DamageSweep, EveryExportOfADamagedImageIsWholeOrNamesWhatItLacks) {
  const std::vector<Subject> all = subjects();
  const std::optional<uint64_t> asked_rounds = environment_number("BRACKWEN_DAMAGE_ROUNDS");
  const uint64_t rounds = asked_rounds.value_or(400);
  const uint64_t first_seed = environment_number("BRACKWEN_DAMAGE_SEED").value_or(1'000'001);
  // A long run is asked for by its rounds; the default run keeps to its time.
  const auto deadline =
      std::chrono::steady_clock::now() + (asked_rounds ? std::chrono::hours(24) : std::chrono::seconds(20));
  Tally tally;
  for (uint64_t seed = first_seed; seed < first_seed + rounds && std::chrono::steady_clock::now() < deadline; ++seed) {
    run_round(all[seed % all.size()], seed, tally);
  }
  fmt::print(
      "{} rounds over {} images ({} with a pointer redirected): {} refused, {} identical, {} named what "
      "differed, {} differed undetectably\n",
      tally.rounds, all.size(), tally.redirected, tally.refused, tally.identical, tally.warned, tally.undetectable);
  for (const auto& [type, count] : tally.changed_types) fmt::print("  changed records of type {}: {}\n", type, count);
  EXPECT_THAT(tally.findings, testing::IsEmpty());
}

}  // namespace
}  // namespace brackwen::test

namespace brackwen::test {
namespace {

std::vector<PlacedRecord> live_records(const Volume& volume, const Bytes& container, uint32_t block_size) {
  std::vector<PlacedRecord> records;
  std::set<uint64_t> seen;
  std::vector<uint64_t> stack{volume.superblock().root_tree_oid};
  while (!stack.empty()) {
    const uint64_t oid = stack.back();
    stack.pop_back();
    const auto node = volume.read_fs_node(oid);
    if (!seen.insert(oid).second || !node) continue;
    if (!node->is_leaf()) {
      for (uint32_t i = 0; i < node->key_count(); ++i) stack.push_back(read_u64_le(must(node->entry(i, {})).value, 0));
      continue;
    }
    const uint64_t block = must(volume.map_fs_node(oid)).address;
    std::ranges::move(leaf_records(ByteView(container).subspan(block * block_size, block_size), block),
                      std::back_inserter(records));
  }
  return records;
}

/// Changes records as a faulty writer would, each well formed under a valid checksum: a directory record's type, the
/// file ids of two records exchanged, a record's name zeroed, or a file given another file's data stream. None of them
/// is a lie that the format cannot refute, so a file that then differs must be named, and the audit must fail.
std::optional<std::string> damage_records(Bytes& container, uint32_t block_size,
                                          const std::vector<PlacedRecord>& records, std::mt19937_64& random) {
  std::vector<const PlacedRecord*> entries;
  std::vector<const PlacedRecord*> files;
  for (const PlacedRecord& record : records) {
    const uint64_t type = record.header >> kRecordTypeShift;
    const uint8_t* value = container.data() + record.block * block_size + record.value;
    if (type == 9 && (record.header & kObjectIdMask) != 1) entries.push_back(&record);
    if (type == 3 && read_u16_le(ByteView(value, 92), 80) >> 12 == 8) files.push_back(&record);
  }
  const auto at = [&](const PlacedRecord& record, size_t offset) {
    return std::span<uint8_t>(container.data() + record.block * block_size + offset, 8);
  };
  const auto pick = [&](const std::vector<const PlacedRecord*>& from) { return from[random() % from.size()]; };
  std::string what;
  std::vector<uint64_t> touched;
  switch (random() % 4) {
    case 0: {
      const PlacedRecord& entry = *pick(entries);
      constexpr uint8_t kTypes[] = {1, 2, 4, 6, 8, 10, 12, 14};
      const uint8_t old = at(entry, entry.value + 16)[0] & 0x0F;
      uint8_t type = old;
      while (type == old) type = kTypes[random() % std::size(kTypes)];
      at(entry, entry.value + 16)[0] = static_cast<uint8_t>((at(entry, entry.value + 16)[0] & 0xF0) | type);
      what = fmt::format("type {}->{} at {}", old, type, entry.block);
      touched = {entry.block};
      break;
    }
    case 1: {
      const PlacedRecord& a = *pick(entries);
      const PlacedRecord& b = *pick(entries);
      const uint64_t a_id = read_u64_le(at(a, a.value), 0);
      const uint64_t b_id = read_u64_le(at(b, b.value), 0);
      if (a_id == b_id) return std::nullopt;
      poke(at(a, a.value), 0, 8, b_id);
      poke(at(b, b.value), 0, 8, a_id);
      what = fmt::format("file ids {}<->{}", a_id, b_id);
      touched = {a.block, b.block};
      break;
    }
    case 2: {
      const PlacedRecord& entry = *pick(entries);
      const ByteView key(container.data() + entry.block * block_size + entry.key, entry.key_size);
      const bool hashed = entry.key_size == size_t{12} + (read_u16_le(key, 8) & 0x3FFU);
      uint8_t* name = container.data() + entry.block * block_size + entry.key + (hashed ? 12 : 10);
      std::fill(name, container.data() + entry.block * block_size + entry.key + entry.key_size, 0);
      what = fmt::format("name of a record for {} zeroed", read_u64_le(at(entry, entry.value), 0));
      touched = {entry.block};
      break;
    }
    default: {
      if (files.size() < 2) return std::nullopt;
      const PlacedRecord& owner = *pick(files);
      const PlacedRecord& taker = *pick(files);
      if (&owner == &taker) return std::nullopt;
      const uint64_t stream = read_u64_le(at(owner, owner.value + 8), 0);
      poke(at(taker, taker.value + 8), 0, 8, stream);
      what = fmt::format("inode {} given stream {}", taker.header & kObjectIdMask, stream);
      touched = {taker.block};
      break;
    }
  }
  for (const uint64_t block : touched) repair_checksum(std::span(container).subspan(block * block_size, block_size));
  return what;
}

TEST(DamageSweep, RecordsThatDisagreeWithWhatTheyNameAreNamed) {
  const std::vector<Subject> all = subjects();
  std::vector<std::vector<PlacedRecord>> records;
  records.reserve(all.size());
  for (const Subject& subject : all) {
    records.push_back(
        live_records(must(open_container(subject.container)->open_volume(0)), subject.container, subject.block_size));
  }
  const std::optional<uint64_t> asked_rounds = environment_number("BRACKWEN_DAMAGE_ROUNDS");
  const uint64_t first_seed = environment_number("BRACKWEN_DAMAGE_SEED").value_or(7'000'001);
  const auto deadline =
      std::chrono::steady_clock::now() + (asked_rounds ? std::chrono::hours(24) : std::chrono::seconds(20));
  std::vector<std::string> findings;
  uint64_t rounds = 0;
  for (uint64_t seed = first_seed;
       seed < first_seed + asked_rounds.value_or(200) && std::chrono::steady_clock::now() < deadline; ++seed) {
    const size_t which = seed % all.size();
    const Subject& subject = all[which];
    std::mt19937_64 random(seed);
    Bytes bytes = subject.container;
    const auto what = damage_records(bytes, subject.block_size, records[which], random);
    if (!what) continue;
    ++rounds;
    const std::string round = fmt::format("{} seed {}: {}", subject.name, seed, *what);
    const auto container = Container::open(memory_source(bytes));
    if (!container) continue;
    if ((*container)->verify_integrity().healthy) findings.push_back(round + ": the audit calls it healthy");
    const auto volume = (*container)->open_volume(0);
    if (!volume) continue;
    const TempFolder out(scratch_folder());
    const auto summary = volume->export_path("/", out.path(), {});
    if (!summary) continue;
    const Tree exported = tree_of(summary->destination);
    for (const auto& [path, content] : subject.exported) {
      const auto found = exported.find(path);
      if (found != exported.end() && found->second == content) continue;
      if (!is_named(summary->warnings, path))
        findings.push_back(fmt::format("{}: '{}' differs with no warning", round, path));
    }
  }
  fmt::print("{} rounds of damaged records over {} images\n", rounds, all.size());
  EXPECT_GT(rounds, 0U);
  EXPECT_THAT(findings, testing::IsEmpty());
}

}  // namespace
}  // namespace brackwen::test

namespace brackwen::test {
namespace {

/// A field that holds a value that the records it names must agree with.
struct ValueField {
  uint64_t block = 0;
  size_t offset = 0;    ///< In the block.
  bool stored = false;  ///< Of a declared size whose content is stored behind a marker byte, in the header itself.
};

/// Where each class of value lies in a subject's blocks: the block address of an extent of a file not marked sparse,
/// the transaction of an object-map entry, and the declared size of a compressed file's header.
struct ValueFields {
  std::vector<ValueField> extent_blocks;
  std::vector<ValueField> transactions;
  std::vector<ValueField> declared_sizes;
};

ValueFields value_fields(const Subject& subject) {
  constexpr uint64_t kXattr = 4;
  constexpr uint64_t kExtent = 8;
  const std::string_view decmpfs = "com.apple.decmpfs";
  std::set<uint64_t> dense_streams;  // Of files not marked sparse, where a hole is damage.
  const Volume volume = must(open_container(subject.container)->open_volume(0));
  for (const auto& [path, objects] : subject.describing) {
    const InodeRecord inode = must(volume.resolve_path("/" + path)).inode;
    if (!inode.is_sparse() && !inode.is_compressed()) dense_streams.insert(inode.private_id);
  }

  ValueFields fields;
  for (const uint64_t block : subject.metadata_blocks) {
    Bytes bytes(subject.container.begin() + static_cast<ptrdiff_t>(block * subject.block_size),
                subject.container.begin() + static_cast<ptrdiff_t>((block + 1) * subject.block_size));
    const uint8_t* const base = bytes.data();  // A vector keeps its storage when moved into the node.
    const ObjectHeader header = ObjectHeader::read(bytes);
    const auto type = static_cast<ObjectType>(header.type());
    if (type != ObjectType::TreeRoot && type != ObjectType::TreeNode) continue;
    const auto node = BTreeNode::parse(std::move(bytes), block, /*verify=*/false);
    if (!node || !node->is_leaf()) continue;
    const bool maps_objects = header.subtype() == static_cast<uint32_t>(ObjectType::ObjectMap);
    if (!maps_objects && header.subtype() != static_cast<uint32_t>(ObjectType::FileSystemTree)) continue;
    const BtreeInfo info = maps_objects ? BtreeInfo{.key_size = 16, .value_size = 16} : BtreeInfo{};
    for (uint32_t i = 0; i < std::min(node->key_count(), node->capacity()); ++i) {
      BTreeEntry entry;
      if (!node->try_entry(i, info, entry) || entry.key.size() < 16) continue;
      const size_t key = static_cast<size_t>(entry.key.data() - base);
      const size_t value = static_cast<size_t>(entry.value.data() - base);
      if (maps_objects) {
        fields.transactions.push_back({block, key + 8});
        continue;
      }
      const uint64_t oid = read_u64_le(entry.key, 0) & kObjectIdMask;
      const uint64_t record_type = read_u64_le(entry.key, 0) >> kRecordTypeShift;
      if (record_type == kExtent && entry.value.size() >= 16 && read_u64_le(entry.value, 8) != 0 &&
          dense_streams.contains(oid)) {
        fields.extent_blocks.push_back({block, value + 8});
      }
      // An inline attribute's value: flags, length, then the data, where a header holds its size at 8.
      const auto xattr = parse_xattr_record(entry.key, entry.value);
      if (record_type == kXattr && xattr && xattr->name == decmpfs && std::holds_alternative<Bytes>(xattr->content) &&
          std::get<Bytes>(xattr->content).size() >= 16) {
        const Bytes& held = std::get<Bytes>(xattr->content);
        const uint32_t compression = read_u32_le(held, 4);
        const bool stored = held.size() > 16 &&
                            ((compression == 3 && (held[16] & 0x0F) == 0x0F) || (compression == 7 && held[16] == 0x06));
        fields.declared_sizes.push_back({block, value + 4 + 8, stored});
      }
    }
  }
  return fields;
}

/// One value changed, with the checksum repaired: every file that then differs must be named, with no excuse, as each
/// class disagrees with a record that the reader holds it to.
void run_value_round(const Subject& subject, const ValueFields& fields, uint64_t seed, Tally& tally) {
  std::mt19937_64 random(seed);
  const std::vector<ValueField>* classes[] = {&fields.extent_blocks, &fields.transactions, &fields.declared_sizes};
  const std::vector<ValueField>& chosen = *classes[random() % std::size(classes)];
  if (chosen.empty()) return;
  const ValueField field = chosen[random() % chosen.size()];
  Bytes bytes = subject.container;
  const std::span<uint8_t> target(bytes.data() + field.block * subject.block_size, subject.block_size);
  const uint64_t was = read_u64_le(target, field.offset);
  uint64_t value = 0;
  if (&chosen == &fields.transactions) {
    value = was + (uint64_t{1} << 40) + random() % 1000;  // Later than any checkpoint of these images.
  } else if (&chosen == &fields.declared_sizes) {
    const uint64_t deltas[] = {1, 2, 4096, was / 2 + 1};
    const uint64_t delta = deltas[random() % std::size(deltas)];
    value = random() % 2 == 0 || was < delta ? was + delta : was - delta;
  }
  poke(target, field.offset, 8, value);
  repair_checksum(target);
  const std::string round =
      fmt::format("{} seed {} block {}: {} -> {} at {}", subject.name, seed, field.block, was, value, field.offset);

  ++tally.rounds;
  const auto container = Container::open(memory_source(bytes));
  if (!container) return void(++tally.refused);
  const auto volume = (*container)->open_volume(0);
  if (!volume) return void(++tally.refused);
  const TempFolder out(scratch_folder());
  const auto summary = volume->export_path("/", out.path(), {});
  if (!summary) return void(++tally.refused);
  const Tree exported = tree_of(summary->destination);
  bool differs = false;
  for (const auto& [path, objects] : subject.describing) {
    const auto found = exported.find(path);
    if (found != exported.end() && found->second == subject.exported.at(path)) continue;
    differs = true;
    if (!is_named(summary->warnings, path)) {
      tally.findings.push_back(
          fmt::format("{}: '{}' {} with no warning", round, path, found == exported.end() ? "is missing" : "differs"));
    }
  }
  ++(differs ? tally.warned : tally.identical);
  // The audit reads no file's data, so it knows a changed size only where the content is stored in the header.
  if (differs && (&chosen != &fields.declared_sizes || field.stored) && (*container)->verify_integrity().healthy) {
    tally.findings.push_back(round + ": what it delivers differs, and the audit calls it healthy");
  }
}

TEST(DamageSweep, EveryValueThatDisagreesWithWhatItNamesIsNamed) {
  const std::vector<Subject> all = subjects();
  std::vector<ValueFields> fields;
  fields.reserve(all.size());
  for (const Subject& subject : all) fields.push_back(value_fields(subject));
  const std::optional<uint64_t> asked_rounds = environment_number("BRACKWEN_DAMAGE_ROUNDS");
  const uint64_t first_seed = environment_number("BRACKWEN_DAMAGE_SEED").value_or(2'000'001);
  const auto deadline =
      std::chrono::steady_clock::now() + (asked_rounds ? std::chrono::hours(24) : std::chrono::seconds(20));
  Tally tally;
  for (uint64_t seed = first_seed;
       seed < first_seed + asked_rounds.value_or(300) && std::chrono::steady_clock::now() < deadline; ++seed) {
    run_value_round(all[seed % all.size()], fields[seed % all.size()], seed, tally);
  }
  fmt::print("{} rounds over {} images: {} refused, {} identical, {} named what differed\n", tally.rounds, all.size(),
             tally.refused, tally.identical, tally.warned);
  EXPECT_THAT(tally.findings, testing::IsEmpty());
}

}  // namespace
}  // namespace brackwen::test
