#include <algorithm>
#include <optional>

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

Result<std::vector<SnapshotInfo>> Volume::list_snapshots() const {
  if (superblock_.snap_meta_tree_oid == 0 || is_locked()) return {};

  const auto read_node = [&](uint64_t oid) { return read_snapshot_node(oid); };
  std::vector<SnapshotInfo> snapshots;
  std::optional<ApfsError> unreadable;
  const auto add = [&](ByteView key, ByteView value) {
    auto record = parse_snapshot_record(key, value);
    if (!record) {
      unreadable = std::move(record.error());
      return false;
    }
    snapshots.push_back(describe(std::move(*record)));
    return true;
  };
  RecordTree tree(superblock_.snap_meta_tree_oid);
  // A list that lacks a snapshot would say that it is gone: a record that cannot be read fails the list too.
  TRY(tree.collect_records({std::nullopt, RecordType::SnapshotMetadata}, read_node, add));
  if (unreadable) return fail(std::move(*unreadable));

  std::stable_sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) { return a.xid > b.xid; });
  return snapshots;
}

Result<VolumeSuperblock> Volume::read_snapshot_superblock(const SnapshotInfo& snapshot) const {
  const auto read_at = [&](uint64_t address, const ExpectedObject& expected) -> Result<VolumeSuperblock> {
    VolumeSuperblock read = TRY(parse_volume_superblock(TRY(device_.read_object(address, expected))));
    if (read.uuid != superblock_.uuid) return invalid_structure("Block {} holds another volume's superblock", address);
    return read;
  };
  // macOS stores a block address. Were it a virtual id, it could be the address of another superblock by chance.
  // macOS writes that superblock in a later transaction than the snapshot's, so only the view's own bounds it.
  const uint64_t oid = snapshot.sblock_oid;
  auto direct = read_at(oid, ExpectedObject::physical(ObjectType::VolumeSuperblock, oid, xid_));
  if (direct) return direct;

  auto mapped = omap_->lookup(oid, snapshot.xid);
  if (!mapped) mapped = container_omap_->lookup(oid, snapshot.xid);
  if (!mapped) return fail(direct.error());
  return read_at(mapped->address, mapped->expected(ObjectType::VolumeSuperblock));
}

Result<Volume> Volume::open_snapshot(std::string_view name) const {
  const std::vector<SnapshotInfo> snapshots = TRY(list_snapshots());
  const auto snapshot = std::find_if(snapshots.begin(), snapshots.end(), [&](const auto& s) { return s.name == name; });
  if (snapshot == snapshots.end()) return fail(ApfsError::path_not_found(fmt::format("Snapshot '{}'", name)));

  // The transaction limit alone selects the snapshot's nodes, so the live superblock serves when its own is lost.
  Volume view(device_, container_omap_, omap_, snapshot->xid, read_snapshot_superblock(*snapshot).value_or(superblock_),
              clone_key());
  view.snapshot_name_ = snapshot->name;
  return view;
}

}  // namespace brackwen
