#include <algorithm>
#include <unordered_set>

#include "brackwen-core/btree/key_order.h"
#include "brackwen-core/container/container.h"
#include "brackwen-core/text_forms.h"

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

/// Reads each node of one tree once, in key order.
class TreeAudit {
 public:
  TreeAudit(uint64_t root, const NodeReader& read_node, const RangeCheck& check_range = nullptr,
            const CheckedBefore& checked_before = nullptr) {
    for (stack_.push_back({root, 0, {}, {}}); !stack_.empty();) {
      const Position position = std::move(stack_.back());
      stack_.pop_back();
      visit(position, read_node, check_range, checked_before);
    }
  }

  uint64_t nodes_read() const { return seen_.size(); }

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
             const CheckedBefore& checked_before) {
    if (position.depth > kMaxTreeDepth || !seen_.insert(position.oid).second) {
      return report(kMaxProblems, fmt::format("B-tree cycle/depth limit at OID {}", position.oid));
    }
    const Result<BTreeNode> node = read_node(position.oid);
    if (!node) return report(kMaxUnreadableSamples, fmt::format("OID {}: {}", position.oid, node.error().message()));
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

TreeAudit verify_btree_walk(const ObjectMap& omap) {
  return {omap.tree_oid(), [&](uint64_t address) { return omap.read_node(address); }, check_object_map_child_range};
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
  const TreeAudit audit(
      superblock.root_tree_oid, [&](uint64_t oid) { return volume.read_fs_node(oid); }, check_record_child_range,
      [&](uint64_t oid) {
        const auto mapped = volume.map_fs_node(oid);
        return mapped && !checked.insert(mapped->address).second;
      });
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

  report.healthy = report.total_blocks_failed == 0;
  return report;
}

}  // namespace brackwen
