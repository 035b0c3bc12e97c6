/*
 * Writes one volume to the block store and reports where its parts lie. Snapshot states go first
 * and the live state next, all through one `StreamWriter`, so data they share is stored once. Then
 * come the snapshot superblocks and tree, the extent reference tree, the object map and finally
 * the volume superblock. The order matters: `object_map_` collects the addresses of virtual
 * objects until it is written, and each superblock records what `layout_` holds at that moment.
 */
#include "support/image_builder/volume_writer.h"

#include <algorithm>
#include <utility>

#include "support/image_builder/file_system_writer.h"
#include "support/image_builder/keybag_writer.h"

namespace brackwen::test::disk {
namespace {

constexpr uint64_t kFeatureHardLinkMaps = 0x2;
constexpr uint64_t kIncompatibleCaseInsensitive = 0x1;
constexpr uint64_t kIncompatibleNormalizationInsensitive = 0x8;
constexpr uint64_t kIncompatibleSealed = 0x20;
constexpr uint64_t kFlagUnencrypted = 0x1;
constexpr uint64_t kFlagOneKey = 0x8;
// All 60 id bits are set, which puts the name records behind those keyed by a transaction id.
constexpr uint64_t kSnapshotNameId = 0x0FFFFFFFFFFFFFFF;

// Case-sensitive volumes still state that they ignore normalization; other name rules set neither
// bit. A sealed, case-insensitive volume gives 0x20 | 0x1 = 0x21.
uint64_t incompatible_features(const VolumeOptions& options) {
  return (options.names == NameRules::kCaseInsensitive ? kIncompatibleCaseInsensitive : 0) |
         (options.names == NameRules::kCaseSensitive ? kIncompatibleNormalizationInsensitive : 0) |
         (options.sealed ? kIncompatibleSealed : 0);
}

/// Files, folders, symbolic links and others. The folders that every volume has are not counted.
void pack_counts(Packer& superblock, const FileSystem& files) {
  std::map<FileType, uint64_t> counts;
  uint64_t rest = 0;
  // Inodes are sorted by id, so starting at 16 skips the fixed folders 1 to 3.
  for (auto inode = files.inodes.lower_bound(kFirstUserId); inode != files.inodes.end(); ++inode) {
    ++counts[inode->second.type];
    ++rest;
  }
  // Two files, one folder, one symbolic link and one other inode give 2, 1, 1, 1. A type that does
  // not occur reads as 0 from the map.
  for (const FileType type : {FileType::kRegular, FileType::kFolder, FileType::kSymlink}) {
    superblock.u64(counts[type]);
    rest -= counts[type];
  }
  superblock.u64(rest);
}

class VolumeWriter {
 public:
  // `next_oid` is the caller's counter and is advanced in place. `streams_` is built from `key_`,
  // so `key_` has to stay declared before it.
  VolumeWriter(BlockStore& store, const VolumeModel& volume, size_t index, uint64_t xid, uint64_t& next_oid)
      : store_(store),
        volume_(volume),
        index_(index),
        xid_(xid),
        next_oid_(next_oid),
        first_block_(store.blocks_used()),
        key_(xts_key_of(volume)),
        streams_(store, key_, volume.encryption ? volume.encryption->options.crypto_id : CryptoId::kZero) {}

  VolumeLayout write() {
    // The volume takes its own id first; the file system trees number their nodes from the one
    // after it.
    layout_.oid = next_oid_++;
    layout_.uuid = volume_.uuid;

    // Every state numbers its nodes from the same root, so that only the transaction tells their versions apart.
    root_oid_ = next_oid_;
    for (const Snapshot& snapshot : volume_.snapshots) {
      // The number of layouts so far is the index of the snapshot being written.
      const uint64_t xid = snapshot_xid(layout_.snapshots.size());
      layout_.snapshots.push_back({write_state(snapshot.files, xid), snapshot.name, xid});
    }
    // Assigns only the base part of the layout and leaves the id, UUID and snapshots already
    // filled in.
    static_cast<FileSystemLayout&>(layout_) = write_state(volume_.files, xid_);

    // Needs the final `next_oid_` of all states, and must precede the object map, to which virtual
    // snapshots add their addresses.
    write_snapshot_tree();
    // Finished without any record, so this is an empty tree. Its address goes into the volume
    // superblock.
    extent_reference_tree_ = BTreeWriter(store_, {.subtype = kExtentReferenceTree, .xid = xid_}).finish().root().block;
    layout_.object_map = object_map_.write(store_, xid_, volume_.options.records_per_node, layout_.snapshots);

    layout_.superblock = store_.allocate();
    // Counted after the superblock's block is allocated, so that block is included.
    layout_.allocated_blocks = store_.blocks_used() - first_block_;
    write_superblock(layout_.superblock, object_header(layout_.oid, xid_, kVolumeSuperblock), volume_.files,
                     volume_.snapshots.size());
    // Moves the layout out, so a writer serves for one volume only.
    return std::move(layout_);
  }

 private:
  bool has_virtual_snapshots() const { return volume_.options.snapshot_form == SnapshotForm::kVirtual; }

  TreeSettings virtual_tree(uint32_t subtype, uint64_t xid, uint64_t root_oid) {
    // Nodes of such a tree are named by ids counted from `root_oid`, and their addresses go to
    // `object_map_`. `key_` is empty on an unencrypted volume.
    return {subtype, xid, volume_.options.records_per_node, &object_map_, root_oid, key_};
  }

  FileSystemLayout write_state(const FileSystem& files, uint64_t xid) {
    BTreeWriter tree(store_, virtual_tree(kFileSystemTree, xid, root_oid_));
    FileSystemLayout state = write_file_system(files, volume_.options.names, streams_, tree);
    // States reuse the same ids, so the largest one decides. From root id 1030, a snapshot of 5
    // nodes moves the counter to 1035, and a live state of 3 nodes leaves it there, since 1033 is
    // less.
    next_oid_ = std::max(next_oid_, root_oid_ + state.tree.node_count());
    return state;
  }

  /// Returns the id by which the snapshot's record names the superblock.
  uint64_t write_snapshot_superblock(size_t index) {
    SnapshotLayout& snapshot = layout_.snapshots[index];
    snapshot.superblock = store_.allocate();
    // A virtual superblock gets a fresh id and an object map entry under the snapshot's
    // transaction; a physical one has its block address as its id.
    const uint64_t oid = has_virtual_snapshots() ? next_oid_++ : snapshot.superblock;
    if (has_virtual_snapshots()) object_map_.add(oid, snapshot.xid, snapshot.superblock);
    const uint32_t type = kVolumeSuperblock | (has_virtual_snapshots() ? 0 : kPhysical);
    // The index doubles as the number of snapshots taken earlier: the third one states 2.
    write_superblock(snapshot.superblock, object_header(oid, snapshot.xid, type), volume_.snapshots[index].files,
                     index);
    return oid;
  }

  void write_snapshot_tree() {
    std::vector<Record> records;
    // Puts the name records in name order, and keeps both of two snapshots with the same name.
    std::multimap<std::string, uint64_t> xids_by_name;
    for (size_t index = 0; index < volume_.snapshots.size(); ++index) {
      const auto& [name, options, files] = volume_.snapshots[index];
      Packer value;
      // Writes the snapshot's superblock on the way, because the record needs its id.
      value.at(8).u64(write_snapshot_superblock(index)).u64(options.created).u64(options.changed).u64(files.next_id);
      value.u32(kTreeRoot | kPhysical).u32(options.flags).counted_string(name);
      records.push_back({record_key(snapshot_xid(index), RecordType::kSnapshot).take(), value.take()});
      xids_by_name.emplace(name, snapshot_xid(index));
    }
    for (const auto& [name, xid] : xids_by_name) {
      records.push_back({record_key(kSnapshotNameId, RecordType::kSnapshotName).counted_string(name).take(),
                         Packer().u64(xid).take()});
    }

    // The root id is read only after the loop above, in which virtual superblocks use up ids. With
    // the counter at 1035 and two snapshots, they take 1035 and 1036 and the tree starts at 1037.
    BTreeWriter tree(store_, has_virtual_snapshots()
                                 ? virtual_tree(kSnapshotTree, xid_, next_oid_)
                                 : TreeSettings{kSnapshotTree, xid_, volume_.options.records_per_node});
    for (Record& record : records) tree.add(std::move(record));
    layout_.snapshot_tree = tree.finish();
    // Reserves the ids of the tree's nodes; a physical tree uses none from the counter.
    if (has_virtual_snapshots()) next_oid_ += layout_.snapshot_tree.node_count();
  }

  /// Snapshots are written before the object map and the other trees, so theirs name none, just as on a Mac.
  void write_superblock(uint64_t address, Packer superblock, const FileSystem& files, size_t snapshot_count) {
    const VolumeOptions& options = volume_.options;
    superblock.text("APSB").u32(index_).u64(kFeatureHardLinkMaps).u64(0).u64(incompatible_features(options));
    superblock.u64(options.modified).u64(options.reserve_blocks).u64(options.quota_blocks);
    // Blocks used up to now, so each snapshot states a smaller number than the volume's own
    // superblock.
    superblock.u64(store_.blocks_used() - first_block_);
    superblock.at(116).u32(kTreeRoot).u32(kTreeRoot | kPhysical);
    superblock.u32(kTreeRoot | (has_virtual_snapshots() ? 0 : kPhysical));
    superblock.u64(layout_.object_map.block).u64(root_oid_).u64(extent_reference_tree_);
    // While snapshot superblocks are written the tree has no levels yet, and asking for its root
    // would fail; they state 0.
    superblock.u64(layout_.snapshot_tree.levels.empty() ? 0 : layout_.snapshot_tree.root().oid);
    superblock.at(176).u64(files.next_id);
    pack_counts(superblock, files);
    superblock.u64(snapshot_count);
    superblock.at(240).raw(volume_.uuid).u64(options.modified).u64(key_.empty() ? kFlagUnencrypted : kFlagOneKey);
    superblock.text(options.formatted_by).at(304).u64(kDefaultTime);
    superblock.at(704).text(volume_.name).at(964).u16(options.role);
    store_.write_object(address, superblock);
  }

  BlockStore& store_;
  const VolumeModel& volume_;
  size_t index_;
  uint64_t xid_;
  uint64_t& next_oid_;
  // Blocks in use before this volume; subtracting it yields the volume's own share.
  uint64_t first_block_;
  Bytes key_;
  StreamWriter streams_;
  ObjectMapWriter object_map_;
  uint64_t root_oid_ = 0;
  uint64_t extent_reference_tree_ = 0;
  // Filled step by step, and read by `write_superblock` in whatever state it has reached.
  VolumeLayout layout_;
};

}  // namespace

// On return `next_oid` lies past every id used here, so another volume can go on from it.
VolumeLayout write_volume(BlockStore& store, const VolumeModel& volume, size_t index, uint64_t xid,
                          uint64_t& next_oid) {
  return VolumeWriter(store, volume, index, xid, next_oid).write();
}

}  // namespace brackwen::test::disk
