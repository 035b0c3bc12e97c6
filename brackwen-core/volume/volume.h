#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brackwen-core/btree/collect.h"
#include "brackwen-core/btree/object_map.h"
#include "brackwen-core/services/export.h"
#include "brackwen-core/services/search.h"
#include "brackwen-core/services/space.h"
#include "brackwen-core/superblocks.h"
#include "brackwen-core/volume/agreement.h"
#include "brackwen-core/volume/entry.h"
#include "brackwen-core/volume/file_content.h"
#include "brackwen-core/volume/name_rule.h"

namespace brackwen {

/// Export, search and space analysis read no folder further than this below the one they start at.
constexpr size_t kMaxFolderDepth = 64;

struct ResolvedEntry {
  InodeRecord inode;
  std::string path;  ///< With the names as they are stored.
};

/// A read-only view of one volume, live or as it was at a snapshot. It keeps its container's source alive. It remembers
/// the nodes that it has verified, so it is for one thread at a time: open one for each request.
///
/// Paths may have any form that `normalize_volume_path` accepts.
class Volume {
 public:
  /// `xid` is the newest transaction that the view shows.
  static Result<Volume> create(BlockDevice device, SharedObjectMap container_omap, uint64_t xid,
                               VolumeSuperblock superblock, std::optional<VolumeCryptoKey> key);

  const VolumeSuperblock& superblock() const { return superblock_; }
  const std::optional<std::string>& snapshot_name() const { return snapshot_name_; }
  const ObjectMap& omap() const { return *omap_; }
  bool is_locked() const { return superblock_.is_encrypted() && !key_; }
  /// Which spellings of a name lead to one entry of a folder.
  NameRule name_rule() const { return {superblock_.hashes_names(), superblock_.is_case_insensitive()}; }

  /// Makes the view remember at most that many nodes of its tree from here on: a short request, or one pass through
  /// many records, needs few, and many requests at once then cost little memory.
  void remember_at_most(size_t nodes) { fs_tree_ = RecordTree(superblock_.root_tree_oid, nodes); }

  // Folders and entries

  Result<ResolvedEntry> resolve_path(std::string_view path) const;

  /// Sorted. A child whose inode the volume does not hold is left out; one whose inode cannot be read fails the
  /// listing, which without it would say that it is not there.
  Result<std::vector<EntryRecord>> list_dir(std::string_view path) const;

  /// Attributes and extents that cannot be read are left empty, and named in its warnings.
  Result<EntryDetails> entry_details(std::string_view path) const;

  // File content; anything but a regular file is `NotAFile`

  /// For reading a file in pieces.
  Result<FileContent> open_file(std::string_view path) const;

  Result<Bytes> read_file(std::string_view path) const;

  /// A range past the end gives fewer bytes.
  Result<Bytes> read_file_range(std::string_view path, uint64_t offset, uint64_t length) const;

  // Snapshots

  /// Newest first; empty when the volume is locked. A snapshot tree that cannot be read whole is an error, not an
  /// empty list.
  Result<std::vector<SnapshotInfo>> list_snapshots() const;

  Result<Volume> open_snapshot(std::string_view name) const;

  /// The superblock that the snapshot kept. A view of the snapshot does without it when it cannot be read, as the
  /// transaction limit alone selects the snapshot's nodes.
  Result<VolumeSuperblock> read_snapshot_superblock(const SnapshotInfo& snapshot) const;

  // Services

  /// Copies a file or a folder tree into a host folder, which is created when missing. Inside a tree, an entry that
  /// cannot be delivered whole is left out and named in a warning, as is one that appears on the host while the
  /// export runs: it is never replaced.
  Result<ExportSummary> export_path(std::string_view path, const HostPath& dest_dir,
                                    const ExportOptions& options) const;

  /// Depth first, a folder before what it holds.
  Result<SearchResults> search(std::string_view start_path, const SearchOptions& options) const;

  Result<SpaceReport> analyze_space(std::string_view start_path) const;

  // Records by object id, for walks

  /// Reads a node of the file-system tree through the object map and verifies it, its key order and what its header
  /// says included, deciphering it when it must.
  Result<BTreeNode> read_fs_node(uint64_t oid) const;

  /// Where the object map puts the version of a file-system node that this view reads.
  Result<MappedObject> map_fs_node(uint64_t oid) const { return omap_->lookup(oid, xid_); }

  /// As `read_fs_node`, for the snapshot tree, whose nodes are named by address or through the object map.
  Result<BTreeNode> read_snapshot_node(uint64_t oid) const;

  Result<InodeRecord> read_inode(uint64_t oid) const;

  /// In key order.
  Result<std::vector<DirRecord>> dir_records(uint64_t parent_oid) const;

  /// Is shown a folder's records a batch at a time, in key order, and answers whether it wants more. It may use the
  /// volume, and take the records.
  using DirBatchVisitor = std::function<Result<bool>(std::vector<DirRecord>& batch)>;

  /// The records of `dir_records` without holding a large folder whole: a batch has about a thousand records (all of
  /// them where the volume stores names unhashed).
  Result<void> for_each_dir_batch(uint64_t parent_oid, const DirBatchVisitor& visit) const;

  /// Shows `visit(position in records, inode)` every inode that can be read, of the records of the folder at
  /// `folder_path`. It goes in the order of the disk, which for a large folder is many times faster than that of the
  /// records. An inode that the volume does not hold is passed by; one that cannot be read, or that disagrees with its
  /// record (see `check_entry`), fails it, naming why, and those after it may then be left unshown.
  Result<void> for_each_inode(std::string_view folder_path, const std::vector<DirRecord>& records,
                              const std::function<void(size_t, const InodeRecord&)>& visit) const;

  /// Shows `visit(position in oids, inode)` the inode of each of `oids`, which must be sorted, in one pass through
  /// the tree. An inode that `read_inode` could not read is left out. For many oids it reads as a walk does.
  void read_inodes(std::span<const uint64_t> oids, const std::function<void(size_t, const InodeRecord&)>& visit) const;

  /// Fails, naming the entry, where `record`, of the folder at `folder_path`, and the inode that it names disagree: in
  /// the record's name, in kind, or in identity (the inode's parent and name are another entry's). It reads nothing
  /// but a hard link's sibling links, and those only when its inode names another of its links.
  Result<void> check_entry(std::string_view folder_path, const DirRecord& record, const InodeRecord& inode) const;
  /// The same from what a walk kept of the inode.
  Result<void> check_entry(std::string_view folder_path, const DirRecord& record, const InodeFacts& inode) const;

  /// Fails, naming the entry, where the record's name is unusable (see `check_record_name`); only then it reads the
  /// inode, for its own copy of the name.
  Result<void> check_name(std::string_view folder_path, const DirRecord& record) const;

  /// Where a link leads, as stored. A link without one, or whose attributes cannot be read, is damaged.
  Result<std::string> symlink_target(const InodeRecord& link) const;

  /// Unless told to read all attributes, it reads them only for links and compressed files.
  EntryRecord entry_record(const InodeRecord& inode, std::string name, std::string path,
                           bool read_all_attributes) const;

  Result<std::vector<XattrRecord>> xattrs(uint64_t oid) const;
  Result<Bytes> read_xattr_value(const XattrRecord& xattr) const;
  /// The same, adding to `warnings` what the value delivers that the volume does not vouch for (see `FileContent`).
  Result<Bytes> read_xattr_value(const XattrRecord& xattr, std::vector<std::string>& warnings) const;

  /// The extents of a stream of `stream.size` bytes, sorted by logical offset, once they are found to account for its
  /// whole allocation: from offset 0 to the allocated size without gap or overlap, holes included. Only when `sparse`
  /// may the stream be larger than its allocation, and its extents leave gaps below its size. Holes in a stream that is
  /// not `sparse` are no failure, but are described; those of an attribute's stream, named by `attribute`, too.
  Result<StreamExtents> stream_extents(uint64_t stream_id, const Dstream& stream, bool sparse,
                                       std::string_view attribute = {}) const;

  /// Fails where the data cannot be delivered whole, for instance when the extents do not account for the stream (see
  /// `stream_extents`), or with `NotOnThisDisk` when its content is kept elsewhere; holes, and the gaps of a sparse
  /// file, read as zeros, and the content's warnings name the holes of a file not marked sparse.
  Result<FileContent> open_content(const InodeRecord& inode) const;

 private:
  Volume(BlockDevice device, SharedObjectMap container_omap, SharedObjectMap omap, uint64_t xid,
         VolumeSuperblock superblock, std::optional<VolumeCryptoKey> key);

  Result<BTreeNode> read_node_at(uint64_t address, const ExpectedObject& expected) const;
  Result<void> collect_records(const RecordQuery& query, const RecordVisitor& visit) const;
  Result<std::optional<DirRecord>> find_child(uint64_t parent_oid, std::string_view name) const;
  Result<bool> has_sibling_link(const DirRecord& record) const;
  /// Sorted by logical offset, unchecked.
  Result<std::vector<ExtentRecord>> file_extents(uint64_t stream_id) const;
  Result<FileContent> open_stream(uint64_t stream_id, const Dstream& stream, bool sparse,
                                  std::string_view attribute = {}) const;
  Result<FileContent> open_xattr(const XattrRecord& xattr) const;
  Result<Bytes> read_xattr_head(const XattrRecord& xattr, size_t length) const;
  Result<std::string> read_link_target(const XattrRecord& xattr) const;
  /// Adds to `warnings` what cannot be read, or is damaged, in the value.
  XattrInfo describe_xattr(const XattrRecord& xattr, std::vector<std::string>& warnings) const;
  std::optional<VolumeCryptoKey> clone_key() const;

  BlockDevice device_;
  SharedObjectMap container_omap_;
  SharedObjectMap omap_;
  uint64_t xid_;
  VolumeSuperblock superblock_;
  std::optional<VolumeCryptoKey> key_;
  std::optional<std::string> snapshot_name_;
  mutable RecordTree fs_tree_;
  /// A walk through most of the volume reads each node about once, and its own tree keeps what it reads again; the
  /// source's cache is left to the requests that read a few nodes many times.
  mutable bool walking_ = false;

  /// Marks the view's node reads as a walk's while it lives.
  class WalkScope {
   public:
    explicit WalkScope(const Volume& volume) : volume_(volume), was_walking_(std::exchange(volume.walking_, true)) {}
    ~WalkScope() { volume_.walking_ = was_walking_; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

   private:
    const Volume& volume_;
    bool was_walking_;
  };
};

}  // namespace brackwen
