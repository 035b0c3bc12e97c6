#include <algorithm>
#include <unordered_set>

#include "brackwen-base/digest.h"
#include "brackwen-core/btree/key_order.h"
#include "brackwen-core/container/container.h"
#include "brackwen-core/container/content_audit.h"
#include "brackwen-core/services/visited_folders.h"
#include "brackwen-core/text_forms.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

constexpr size_t kMaxUnreadableSamples = 25;

// Every failure is counted, but a hostile tree could otherwise fill the memory with their texts.
constexpr size_t kMaxProblems = 1000;

/// Checks that a child's keys keep to the place that its parent gives it.
using RangeCheck = std::function<Result<void>(const BTreeNode& child, uint16_t parent_level, ByteView low,
                                              std::optional<ByteView> high, uint64_t oid)>;

/// Whether the subtree of a node that was read whole is known to be checked already.
using CheckedBefore = std::function<bool(uint64_t oid)>;

/// Is shown each leaf that was read, with the tree's key and value sizes.
using LeafVisitor = std::function<void(const BTreeNode& leaf, const BtreeInfo& info)>;

/// Says what an unreadable node holds, from the key that its parent has for it.
using DescribeNode = std::function<std::string(ByteView low)>;

/// Reads each node of one tree once, in key order.
class TreeAudit {
 public:
  TreeAudit(uint64_t root, const NodeReader& read_node, const RangeCheck& check_range = nullptr,
            const CheckedBefore& checked_before = nullptr, const LeafVisitor& visit_leaf = nullptr,
            const DescribeNode& describe = nullptr) {
    for (stack_.push_back({root, 0, {}, {}}); !stack_.empty();) {
      const Position position = std::move(stack_.back());
      stack_.pop_back();
      visit(position, read_node, check_range, checked_before, visit_leaf, describe);
    }
  }

  /// Adds problems found beyond the nodes themselves.
  void add_problems(const std::vector<std::string>& problems, uint64_t failures) {
    failures_ += failures;
    for (const std::string& problem : problems) {
      if (problems_.size() < kMaxProblems) problems_.push_back(problem);
    }
  }

  uint64_t nodes_read() const { return seen_.size(); }
  uint64_t failures() const { return failures_; }

  IntegrityCheck to_check(std::string scope, std::string success_message) const {
    if (failures_ == 0) return {std::move(scope), "pass", std::move(success_message), nodes_read(), 0};
    return {std::move(scope), "fail", fmt::format("{}", fmt::join(problems_, "; ")), nodes_read(), failures_};
  }

 private:
  struct Position {
    uint64_t oid;
    size_t depth;
    Bytes low;                  ///< The parent's key for the node; empty for the root.
    std::optional<Bytes> high;  ///< The key at which its place ends.
    uint16_t parent_level = 0;
  };

  void visit(const Position& position, const NodeReader& read_node, const RangeCheck& check_range,
             const CheckedBefore& checked_before, const LeafVisitor& visit_leaf, const DescribeNode& describe) {
    if (position.depth > kMaxTreeDepth || !seen_.insert(position.oid).second) {
      return report(kMaxProblems, fmt::format("B-tree cycle/depth limit at OID {}", position.oid));
    }
    const Result<BTreeNode> node = read_node(position.oid);
    if (!node) {
      std::string problem = fmt::format("OID {}: {}", position.oid, node.error().message());
      // Only the samples that are kept are described, as describing one reads.
      if (describe && position.low.size() >= sizeof(uint64_t) && problems_.size() < kMaxUnreadableSamples) {
        problem += fmt::format(" ({})", describe(position.low));
      }
      return report(kMaxUnreadableSamples, std::move(problem));
    }
    if (check_range && position.depth != 0) {
      const auto high = position.high ? std::optional<ByteView>(*position.high) : std::nullopt;
      if (const auto kept = check_range(*node, position.parent_level, position.low, high, position.oid); !kept) {
        report(kMaxUnreadableSamples, fmt::format("OID {}: {}", position.oid, kept.error().message()));
      }
    }

    if (position.depth == 0) {
      // Nothing can be read from such a tree, so it must not pass for healthy.
      if (!node->info())
        return report(kMaxProblems, fmt::format("OID {}: B-tree root missing btree_info_t", position.oid));
      info_ = node->info().value_or(BtreeInfo{});
    }
    if (node->is_leaf() && visit_leaf) visit_leaf(*node, info_);
    if (!node->is_leaf() && !(checked_before && checked_before(position.oid))) push_children(*node, position);
  }

  void push_children(const BTreeNode& node, const Position& position) {
    // One entry beyond the node's room is enough to report a key count that lies.
    std::optional<Bytes> high = position.high;
    for (uint32_t i = std::min(node.key_count(), node.capacity() + 1); i-- > 0;) {
      const auto entry = node.entry(i, info_);
      if (!entry) {
        report(kMaxProblems, fmt::format("Corrupt entry in node OID {}: {}", position.oid, entry.error().message()));
        high.reset();
        continue;
      }
      if (entry->value.size() < sizeof(uint64_t)) {
        report(kMaxProblems, fmt::format("Truncated index pointer in node OID {}", position.oid));
      } else {
        stack_.push_back({read_u64_le(entry->value, 0), position.depth + 1, to_bytes(entry->key), high, node.level()});
      }
      high = to_bytes(entry->key);
    }
  }

  void report(size_t list_limit, std::string problem) {
    ++failures_;
    if (problems_.size() < list_limit) problems_.push_back(std::move(problem));
  }

  std::vector<Position> stack_;
  std::unordered_set<uint64_t> seen_;
  BtreeInfo info_;
  uint64_t failures_ = 0;
  std::vector<std::string> problems_;
};

/// No checkpoint wrote a version later than its own: a lookup would pass such an entry by for an older version.
class LaterVersions {
 public:
  explicit LaterVersions(uint64_t newest_xid) : newest_xid_(newest_xid) {}

  void visit_leaf(const BTreeNode& leaf, const BtreeInfo& info) {
    const uint32_t count = std::min(leaf.key_count(), leaf.capacity());
    for (uint32_t i = 0; i < count; ++i) {
      BTreeEntry entry;
      if (!leaf.try_entry(i, info, entry) || entry.key.size() < 2 * sizeof(uint64_t)) continue;
      const uint64_t xid = read_u64_le(entry.key, sizeof(uint64_t));
      if (xid <= newest_xid_) continue;
      ++failures_;
      if (problems_.size() >= kMaxProblems) continue;
      problems_.push_back(fmt::format("Object {} is mapped at transaction {}, later than the checkpoint in use ({})",
                                      read_u64_le(entry.key, 0), xid, newest_xid_));
    }
  }

  const std::vector<std::string>& problems() const { return problems_; }
  uint64_t failures() const { return failures_; }

 private:
  uint64_t newest_xid_;
  std::vector<std::string> problems_;
  uint64_t failures_ = 0;
};

TreeAudit verify_btree_walk(const ObjectMap& omap) {
  LaterVersions later(omap.newest_xid());
  TreeAudit audit(
      omap.tree_oid(), [&](uint64_t address) { return omap.read_node(address); }, check_object_map_child_range, nullptr,
      [&](const BTreeNode& leaf, const BtreeInfo& info) { later.visit_leaf(leaf, info); });
  audit.add_problems(later.problems(), later.failures());
  return audit;
}

IntegrityCheck check_checkpoints(const std::vector<CheckpointInfo>& checkpoints, uint64_t latest_xid) {
  const auto failed = static_cast<uint64_t>(
      std::count_if(checkpoints.begin(), checkpoints.end(), [](const auto& info) { return !info.checksum_valid; }));
  const auto newest = std::find_if(checkpoints.begin(), checkpoints.end(), [](const auto& c) { return c.is_newest; });
  if (newest != checkpoints.end() && newest->xid > latest_xid) {
    // What the disk last held could not be read: a failure, however well the older checkpoint reads.
    return {"Container Checkpoints (NXSB Ring)", "fail",
            fmt::format("Showing XID {}, an older checkpoint: the newest valid, XID {}, could not be read whole ({} "
                        "checkpoint(s), {} failed checksum)",
                        latest_xid, newest->xid, checkpoints.size(), failed),
            checkpoints.size(), failed + 1};
  }
  return {"Container Checkpoints (NXSB Ring)", failed == 0 ? "pass" : "warn",
          fmt::format("Latest valid XID {} across {} checkpoint(s) ({} failed checksum)", latest_xid,
                      checkpoints.size(), failed),
          checkpoints.size(), failed};
}

/// Holds each directory record of a volume to the inode that it names, with the rules that every path applies
/// (volume/agreement.h). The walk of the tree's leaves sums a digest of what each record says of its entry, less one of
/// what each inode (or each sibling link of a hard link) says of itself; they agree only when the sum is 0. Only a
/// volume where that fails, or where a record alone is damaged, is walked folder by folder to name each entry.
class RecordAudit {
  static constexpr uint64_t kRootParentOid = 1;

 public:
  explicit RecordAudit(const Volume& volume) : volume_(volume) {}

  void visit_leaf(const BTreeNode& leaf, const BtreeInfo& info) {
    const uint32_t count = std::min(leaf.key_count(), leaf.capacity());
    for (uint32_t i = 0; i < count; ++i) {
      const auto entry = leaf.entry(i, info);
      if (!entry || entry->key.size() < sizeof(uint64_t)) continue;  // The walk of the nodes names these.
      const uint64_t header = read_u64_le(entry->key, 0);
      const uint64_t oid = header & kObjectIdMask;
      switch (header >> kRecordTypeShift) {
        case static_cast<uint8_t>(RecordType::Inode): add_inode(oid, entry->value); break;
        case static_cast<uint8_t>(RecordType::SiblingLink): add_sibling_link(oid, entry->value); break;
        case static_cast<uint8_t>(RecordType::DirRecord): add_dir_record(entry->key, entry->value); break;
        default: break;
      }
    }
  }

  /// The problems, each naming its entry, and how many there were. Where nodes of the tree failed, their records are
  /// missing from the sums and the folders, and those nodes are named already.
  std::pair<std::vector<std::string>, uint64_t> finish(bool nodes_failed) {
    nodes_failed_ = nodes_failed;
    if (sum_ != 0) suspect_ = true;
    if (suspect_) walk_folders();
    // What no folder reached from the root holds still disagrees: say so rather than call the volume sound.
    if (sum_ != 0 && failures_ == 0 && !nodes_failed_) {
      problem(
          "What the directory records say of their entries and what the inodes say of themselves disagree, in "
          "records that no folder reached from '/' holds");
    }
    check_clones();
    return {std::move(problems_), failures_};
  }

 private:
  static uint64_t digest(uint64_t oid, uint64_t parent, uint8_t type, std::string_view name) {
    return text_digest(
        name, (oid * 0x9E3779B97F4A7C15ULL) ^ ((parent + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL) ^ type);
  }

  void add_inode(uint64_t oid, ByteView value) {
    if (!decode_inode_record(oid, value, inode_)) {
      // A lookup that meets it says why; one that no folder leads to would be met by none.
      problem(fmt::format("The inode {} cannot be decoded", oid));
      return;
    }
    const uint8_t type = inode_.type();
    if (type == 0 || (inode_.kind() == EntryKind::Directory && inode_.dstream)) suspect_ = true;
    // The root and the private folder belong to no folder of the tree; some writers give them records, some none.
    const bool in_a_folder = inode_.parent_id != kRootParentOid;
    last_ = {oid, type,
             in_a_folder ? digest(oid, inode_.parent_id, type, inode_.name ? std::string_view(*inode_.name) : "") : 0,
             false};
    sum_ -= last_.digest;
    if (inode_.kind() == EntryKind::File && inode_.private_id != oid) clones_.emplace_back(inode_.private_id, oid);
  }

  void add_sibling_link(uint64_t oid, ByteView value) {
    constexpr size_t kNameOffset = 10;
    if (oid != last_.oid || value.size() < kNameOffset) return;
    // A hard link's inode names one of its links; its sibling links name each.
    if (!last_.has_links) sum_ += last_.digest;
    last_.has_links = true;
    const std::string_view stored = chars_of(clamped_slice(value, kNameOffset, read_u16_le(value, 8)));
    sum_ -=
        digest(oid, read_u64_le(value, 0), last_.type, utf8_lossy(stored.substr(0, stored.find_last_not_of('\0') + 1)));
  }

  void add_dir_record(ByteView key, ByteView value) {
    if (!decode_dir_record(key, value, volume_.superblock().is_case_insensitive(), record_)) {
      // Listings pass over such a record, so only the audit can name it.
      problem(fmt::format("A directory record of the folder inode {} cannot be decoded",
                          read_u64_le(key, 0) & kObjectIdMask));
      return;
    }
    if (!is_sound_record_name(record_, volume_.name_rule())) suspect_ = true;
    if (record_.parent_id != kRootParentOid)
      sum_ += digest(record_.file_id, record_.parent_id, record_.type, record_.name);
  }

  void problem(std::string text) {
    ++failures_;
    if (problems_.size() < kMaxProblems) problems_.push_back(std::move(text));
  }

  void walk_folders() {
    constexpr uint64_t kRootOid = 2;
    VisitedFolders visited;
    std::vector<std::pair<uint64_t, std::string>> folders{{kRootOid, "/"}};
    while (!folders.empty()) {
      // Named rather than bound, so that the lambda below may take them.
      const uint64_t oid = folders.back().first;
      const std::string path = std::move(folders.back().second);
      folders.pop_back();
      if (const auto entered = visited.enter(oid, path); !entered) {
        problem(entered.error().message());
        continue;
      }
      // A node that fails its checksum is named by the walk of the nodes as well; a folder left half read is not.
      const auto walked = volume_.for_each_dir_batch(oid, [&](std::vector<DirRecord>& batch) -> Result<bool> {
        std::vector<std::optional<InodeRecord>> inodes(batch.size());
        std::vector<std::pair<uint64_t, size_t>> by_oid;
        by_oid.reserve(batch.size());
        for (size_t i = 0; i < batch.size(); ++i) by_oid.emplace_back(batch[i].file_id, i);
        std::sort(by_oid.begin(), by_oid.end());
        std::vector<uint64_t> oids;
        oids.reserve(by_oid.size());
        for (const auto& [file_id, position] : by_oid) oids.push_back(file_id);
        volume_.read_inodes(oids,
                            [&](size_t index, const InodeRecord& inode) { inodes[by_oid[index].second] = inode; });
        for (size_t i = 0; i < batch.size(); ++i) {
          const DirRecord& record = batch[i];
          if (!inodes[i]) {
            if (const auto named = volume_.check_name(path, record); !named) {
              problem(named.error().message());
            } else if (!nodes_failed_) {
              problem(fmt::format("{}: its inode cannot be found or read", entry_text(path, record)));
            }
            continue;
          }
          if (const auto agrees = volume_.check_entry(path, record, *inodes[i]); !agrees) {
            problem(agrees.error().message());
          } else if (inodes[i]->kind() == EntryKind::Directory) {
            folders.emplace_back(record.file_id, child_volume_path(path, record.name));
          }
        }
        return true;
      });
      if (!walked && !nodes_failed_)
        problem(fmt::format("Folder '{}' could not be read whole: {}", path, walked.error().message()));
    }
  }

  /// A clone has a stream of its own: one that another inode has is shared.
  void check_clones() {
    std::sort(clones_.begin(), clones_.end());
    const auto name_of = [&](uint64_t oid) {
      const auto inode = volume_.read_inode(oid);
      return inode && inode->name ? fmt::format("inode {} ('{}')", oid, *inode->name) : fmt::format("inode {}", oid);
    };
    for (size_t i = 0; i < clones_.size(); ++i) {
      const auto [stream, oid] = clones_[i];
      if (i > 0 && clones_[i - 1].first == stream) {
        problem(fmt::format("{} and {} share data stream {}", name_of(clones_[i - 1].second), name_of(oid), stream));
        continue;
      }
      const auto owner = volume_.read_inode(stream);
      if (owner && owner->kind() == EntryKind::File && owner->private_id == stream) {
        problem(fmt::format("{} and {} share data stream {}", name_of(stream), name_of(oid), stream));
      }
    }
  }

  struct LastInode {
    uint64_t oid = 0;
    uint8_t type = 0;
    uint64_t digest = 0;
    bool has_links = false;
  };

  const Volume& volume_;
  InodeRecord inode_;  ///< Kept from one decoding to the next, as is the record.
  DirRecord record_;
  LastInode last_;
  uint64_t sum_ = 0;
  bool suspect_ = false;
  bool nodes_failed_ = false;
  std::vector<std::pair<uint64_t, uint64_t>> clones_;  ///< Stream and inode, of files whose stream is not their own id.
  std::vector<std::string> problems_;
  uint64_t failures_ = 0;
};

/// The blocks of file-system nodes whose subtrees were checked in one of a volume's trees.
using CheckedBlocks = std::unordered_set<uint64_t>;

/// A node that an earlier tree of the volume holds at the same block is the same version with the same subtree, as
/// a changed node is written elsewhere: the live tree and its snapshots share most of theirs, and are each read once.
IntegrityCheck check_fs_tree(const Volume& volume, CheckedBlocks& checked) {
  const VolumeSuperblock& superblock = volume.superblock();
  if (volume.is_locked()) {
    return {fmt::format("Volume '{}' FS Tree", superblock.name), "locked",
            "Volume is encrypted and locked — unlock to verify file system tree"};
  }
  // A snapshot's tree shares most of its leaves with the live tree, whose records are checked already. The content of
  // each file is checked in every tree, but only in the leaves that no tree before it shared.
  std::optional<RecordAudit> records;
  if (!volume.snapshot_name()) records.emplace(volume);
  ContentAudit contents(volume);
  TreeAudit audit(
      superblock.root_tree_oid, [&](uint64_t oid) { return volume.read_fs_node(oid); }, check_record_child_range,
      [&](uint64_t oid) {
        const auto mapped = volume.map_fs_node(oid);
        return mapped && !checked.insert(mapped->address).second;
      },
      [&](const BTreeNode& leaf, const BtreeInfo& info) {
        if (records) records->visit_leaf(leaf, info);
        contents.visit_leaf(leaf);
      },
      [&](ByteView low) {
        return fmt::format("records from {}", contents.place_of(read_u64_le(low, 0) & kObjectIdMask));
      });
  if (records) {
    const auto [problems, failures] = records->finish(audit.failures() != 0);
    audit.add_problems(problems, failures);
  }
  const std::vector<std::string> content_problems = contents.problems();
  audit.add_problems(content_problems, content_problems.size());
  const std::optional<std::string>& snapshot = volume.snapshot_name();
  return audit.to_check(snapshot ? fmt::format("Volume '{}' Snapshot '{}' FS B-Tree", superblock.name, *snapshot)
                                 : fmt::format("Volume '{}' FS B-Tree", superblock.name),
                        fmt::format("{} filesystem B-tree blocks verified ({} files, {} dirs)", audit.nodes_read(),
                                    superblock.num_files, superblock.num_directories));
}

/// The snapshot tree and the superblock that each snapshot kept, then each snapshot's file-system tree. Nothing when
/// the volume has no snapshot tree, or is locked (its file-system tree then says so).
std::vector<IntegrityCheck> check_snapshots(const Volume& volume, CheckedBlocks& checked) {
  const VolumeSuperblock& superblock = volume.superblock();
  if (superblock.snap_meta_tree_oid == 0 || volume.is_locked()) return {};
  const TreeAudit audit(
      superblock.snap_meta_tree_oid, [&](uint64_t oid) { return volume.read_snapshot_node(oid); },
      check_record_child_range);
  IntegrityCheck check = audit.to_check(
      fmt::format("Volume '{}' Snapshot Tree", superblock.name),
      fmt::format("{} snapshot tree blocks verified ({} snapshots)", audit.nodes_read(), superblock.num_snapshots));
  // Every problem fails the check, whatever the walk of the tree's nodes found: a snapshot that cannot be listed or
  // opened must not leave the audit healthy.
  const auto report = [&check](const std::string& problem) {
    check.message = check.status == "pass" ? problem : fmt::format("{}; {}", check.message, problem);
    check.status = "fail";
    ++check.blocks_failed;
  };
  std::vector<IntegrityCheck> checks;
  const auto snapshots = volume.list_snapshots();
  if (!snapshots) report(fmt::format("Snapshots: {}", snapshots.error().message()));
  for (const SnapshotInfo& snapshot : snapshots ? *snapshots : std::vector<SnapshotInfo>{}) {
    ++check.blocks_checked;
    const auto view = volume.open_snapshot(snapshot.name);
    if (!view) {
      report(fmt::format("Snapshot '{}': {}", snapshot.name, view.error().message()));
      continue;
    }
    checks.push_back(check_fs_tree(*view, checked));
    const auto kept = volume.read_snapshot_superblock(snapshot);
    if (!kept) report(fmt::format("Snapshot '{}' superblock: {}", snapshot.name, kept.error().message()));
  }
  checks.insert(checks.begin(), std::move(check));
  return checks;
}

}  // namespace

IntegrityReport Container::verify_integrity() const {
  IntegrityReport report{.container_uuid = uuid_text(nx_superblock_.uuid), .latest_xid = nx_superblock_.header.xid};
  const auto add = [&](IntegrityCheck check) {
    report.total_blocks_checked += check.blocks_checked;
    report.total_blocks_failed += check.blocks_failed;
    report.checks.push_back(std::move(check));
  };

  add(check_checkpoints(checkpoints_, report.latest_xid));
  const TreeAudit omap = verify_btree_walk(*container_omap_);
  add(omap.to_check("Container Object Map (OMAP)",
                    fmt::format("All {} OMAP B-tree blocks passed Fletcher-64 verification", omap.nodes_read())));

  for (size_t index = 0; index < volumes_.size(); ++index) {
    const auto& [oid, superblock] = volumes_[index];
    // The worst damage there is, and no tree below shows it.
    if (!superblock) {
      add({fmt::format("Volume superblock (OID {})", oid), "fail", superblock.error().message(), 1, 1});
      continue;
    }
    const std::string& name = superblock->name;
    const Result<Volume> volume = open_volume(index);
    if (!volume) {
      report.checks.push_back({fmt::format("Volume #{} ({})", index, name), "fail",
                               fmt::format("Could not open volume OMAP: {}", volume.error().message()), 1, 1});
      ++report.total_blocks_failed;
      continue;
    }
    const TreeAudit volume_omap = verify_btree_walk(volume->omap());
    add(volume_omap.to_check(fmt::format("Volume '{}' OMAP", name),
                             fmt::format("{} volume OMAP blocks verified", volume_omap.nodes_read())));
    CheckedBlocks checked;
    add(check_fs_tree(*volume, checked));
    for (IntegrityCheck& check : check_snapshots(*volume, checked)) add(std::move(check));
  }

  // A volume that could not be checked may hold anything: the report says so, and does not call the container healthy.
  report.healthy = report.total_blocks_failed == 0 &&
                   std::none_of(report.checks.begin(), report.checks.end(),
                                [](const IntegrityCheck& check) { return check.status == "locked"; });
  return report;
}

}  // namespace brackwen
