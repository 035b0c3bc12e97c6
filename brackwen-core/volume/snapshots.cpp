#include <algorithm>

#include "brackwen-core/text_forms.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {
namespace {

constexpr uint32_t kDatalessFlag = 0x1;

SnapshotInfo describe(SnapshotRecord record) {
  return {
      .name = std::move(record.name),
      .xid = record.xid,
      .extentref_tree_oid = record.extentref_tree_oid,
      .sblock_oid = record.sblock_oid,
      .create_time_iso = format_apfs_time(record.create_time),
      .change_time_iso = format_apfs_time(record.change_time),
      .dataless = (record.flags & kDatalessFlag) != 0,
  };
}

}  // namespace

std::vector<SnapshotInfo> Volume::list_snapshots() const {
  if (superblock_.snap_meta_tree_oid == 0 || is_locked()) return {};

  const auto read_node = [&](uint64_t oid) {
    return superblock_.has_physical_snapshot_tree() ? read_node_at(oid) : read_fs_node(oid);
  };
  std::vector<SnapshotInfo> snapshots;
  const auto add = [&](ByteView key, ByteView value) {
    if (auto record = parse_snapshot_record(key, value)) snapshots.push_back(describe(std::move(*record)));
    return true;
  };
  RecordTree tree(superblock_.snap_meta_tree_oid);
  if (!tree.collect_records({std::nullopt, RecordType::SnapshotMetadata}, read_node, add)) return {};

  std::stable_sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) { return a.xid > b.xid; });
  return snapshots;
}

Result<VolumeSuperblock> Volume::read_snapshot_superblock(const SnapshotInfo& snapshot) const {
  const auto read_at = [&](uint64_t address) -> Result<VolumeSuperblock> {
    return parse_volume_superblock(TRY(device_.read_verified(address)));
  };
  // macOS stores a block address. Were it a virtual id, it could be the address of another superblock by chance.
  auto direct = read_at(snapshot.sblock_oid);
  if (direct && direct->uuid == superblock_.uuid && direct->header.oid == snapshot.sblock_oid) return direct;

  auto address = omap_->lookup(snapshot.sblock_oid, snapshot.xid);
  if (!address) address = container_omap_->lookup(snapshot.sblock_oid, snapshot.xid);
  // A superblock at the address that is not this volume's snapshot must not stand in for it.
  return read_at(TRY(address));
}

Result<Volume> Volume::open_snapshot(std::string_view name) const {
  const std::vector<SnapshotInfo> snapshots = list_snapshots();
  const auto snapshot = std::find_if(snapshots.begin(), snapshots.end(), [&](const auto& s) { return s.name == name; });
  if (snapshot == snapshots.end()) return fail(ApfsError::path_not_found(fmt::format("Snapshot '{}'", name)));

  // The transaction limit alone selects the snapshot's nodes, so the live superblock serves when its own is lost.
  Volume view(device_, container_omap_, omap_, snapshot->xid, read_snapshot_superblock(*snapshot).value_or(superblock_),
              clone_key());
  view.snapshot_name_ = snapshot->name;
  return view;
}

}  // namespace brackwen
