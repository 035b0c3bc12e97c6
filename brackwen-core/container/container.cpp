/*
 * Opens a container at the best checkpoint and answers questions about its volumes. open tries the
 * scanned superblocks in order, and for each open_at loads the object map and the constructor
 * reads every volume superblock, keeping failures as entries. Volumes are then opened and
 * described from those stored entries. The key map is the state that the methods here guard with a
 * lock.
 */
#include "brackwen-core/container/container.h"

#include <algorithm>

#include "brackwen-core/text_forms.h"

namespace brackwen {

namespace {

// Each attempt reads a few blocks, but on a failing disk each failed read waits for its retries.
constexpr size_t kMaxCheckpointsTried = 16;

}  // namespace

Result<std::shared_ptr<Container>> Container::open(const SharedSource& source) {
  auto opened = open_newest_readable(source);
  if (opened) return opened;
  // What fails then is a read past the end, whose offsets say nothing to the person; that the source is short does.
  const std::optional<uint64_t> declared = declared_container_bytes(*source);
  if (declared && source->size() < *declared)
    return fail(ApfsError::cut_short(source->size(), *declared, opened.error()));
  return opened;
}

Result<std::shared_ptr<Container>> Container::open_newest_readable(const SharedSource& source) {
  const CheckpointScan scan = TRY(scan_checkpoints(source));
  std::optional<Result<std::shared_ptr<Container>>> newest;
  // Returns at the first checkpoint that reads whole, and otherwise remembers the best so far. If
  // 50 has no readable object map, and 49 and 48 each lack a volume, the result is 49: an opened
  // container replaces an error, but never another opened one.
  for (size_t i = 0; i < std::min(scan.valid.size(), kMaxCheckpointsTried); ++i) {
    auto opened = open_at(scan, scan.valid[i]);
    if (opened && (*opened)->reads_whole()) return opened;
    if (!newest || (!*newest && opened)) newest = std::move(opened);
  }
  // Always set by now, because a successful scan has at least one valid superblock.
  return std::move(*newest);
}

Result<std::shared_ptr<Container>> Container::open_at(const CheckpointScan& scan, const NxSuperblock& superblock) {
  SharedObjectMap omap = TRY(ObjectMap::load(scan.device, superblock.omap_oid, superblock.header.xid));
  // A copy, because the scan is used again when this attempt gives way to an older checkpoint.
  std::vector<CheckpointInfo> checkpoints = scan.checkpoints;
  for (CheckpointInfo& info : checkpoints) {
    // Compared by address and not by transaction, since block 0 and a copy in the ring can share
    // one.
    info.is_in_use = info.block_paddr == superblock.paddr;
    info.is_newest = info.block_paddr == scan.valid.front().paddr;
  }
  // std::make_shared could not call the private constructor.
  return std::shared_ptr<Container>(new Container(scan.device, superblock, std::move(checkpoints), std::move(omap)));
}

Container::Container(BlockDevice device, NxSuperblock superblock, std::vector<CheckpointInfo> checkpoints,
                     SharedObjectMap omap)
    : device_(std::move(device)),
      nx_superblock_(std::move(superblock)),
      checkpoints_(std::move(checkpoints)),
      container_omap_(std::move(omap)),
      spaceman_free_blocks_(read_free_block_count(device_.source, nx_superblock_)) {
  // One entry for each oid, readable or not, so an index here matches the position in the
  // superblock's list.
  for (const uint64_t oid : nx_superblock_.fs_oids) volumes_.push_back({oid, read_volume_superblock(oid)});
}

bool Container::reads_whole() const {
  return std::all_of(volumes_.begin(), volumes_.end(),
                     [](const VolumeEntry& entry) { return entry.superblock.has_value(); });
}

Result<VolumeSuperblock> Container::read_volume_superblock(uint64_t oid) const {
  // Looked up at the transaction of the opened checkpoint, so an older checkpoint gets its own
  // version of the volume.
  const MappedObject mapped = TRY(container_omap_->lookup(oid, nx_superblock_.header.xid));
  return parse_volume_superblock(
      TRY(device_.read_object(mapped.address, mapped.expected(ObjectType::VolumeSuperblock))));
}

Result<const VolumeSuperblock*> Container::superblock_at(uint64_t index) const {
  if (index >= volumes_.size()) return fail(ApfsError::volume_not_found(fmt::format("index {}", index)));
  const Result<VolumeSuperblock>& superblock = volumes_[index].superblock;
  // Passes on the error kept from opening; the superblock is not read again.
  if (!superblock) return fail(superblock.error());
  // Points into volumes_, so it is valid only as long as the container lives.
  return &*superblock;
}

Result<Volume> Container::open_volume(uint64_t index) const {
  const VolumeSuperblock* superblock = TRY(superblock_at(index));
  std::optional<VolumeCryptoKey> key;
  {
    // The lock covers only the lookup and the clone. The volume gets its own copy of the key, so
    // it needs neither the map nor the lock later. Without a stored key, `key` stays empty.
    const std::shared_lock lock(key_map_mutex_);
    if (const auto found = key_map_.find(superblock->uuid); found != key_map_.end()) key = found->second.clone();
  }
  return Volume::create(device_, container_omap_, nx_superblock_.header.xid, *superblock, std::move(key));
}

VolumeInfo Container::describe_volume(size_t index) const {
  const auto& [oid, superblock] = volumes_[index];
  // Listed all the same, so that the volumes behind it keep their indices.
  if (!superblock) return {.index = index, .oid = oid, .role = "Unreadable"};
  const VolumeSuperblock& volume = *superblock;
  const uint32_t block_size = nx_superblock_.block_size;
  // The mutex is not recursive, so a caller must not hold it already. summary takes it anew for
  // each volume.
  const std::shared_lock lock(key_map_mutex_);
  return {
      .index = index,
      .oid = oid,
      .name = volume.name,
      .uuid = uuid_text(volume.uuid),
      .role = std::string(role_name(volume.role)),
      .is_encrypted = volume.is_encrypted(),
      .is_unlocked = !volume.is_encrypted() || key_map_.contains(volume.uuid),
      .is_case_insensitive = volume.is_case_insensitive(),
      .is_sealed = volume.is_sealed(),
      .used_bytes = saturating_mul(volume.allocated_block_count, block_size),
      .quota_bytes = saturating_mul(volume.quota_block_count, block_size),
      .reserve_bytes = saturating_mul(volume.reserve_block_count, block_size),
      .num_files = volume.num_files,
      .num_directories = volume.num_directories,
      .num_symlinks = volume.num_symlinks,
      .num_snapshots = volume.num_snapshots,
      .formatted_by = volume.formatted_by,
      .last_mod_iso = format_apfs_time(volume.last_mod_time),
  };
}

std::vector<std::string> Container::warnings() const {
  std::vector<std::string> warnings;
  const uint64_t source_size = device_.source->size();
  const uint64_t container_size = saturating_mul(nx_superblock_.block_count, nx_superblock_.block_size);
  if (source_size < container_size) {
    warnings.push_back(fmt::format(
        "The source is cut short: it holds {} bytes of a container of {} bytes, and what lay past its end is missing",
        source_size, container_size));
  }
  const auto newest = std::find_if(checkpoints_.begin(), checkpoints_.end(), [](const auto& c) { return c.is_newest; });
  // Transactions are compared because the newest copy and the one in use can differ in address
  // alone, as with block 0 and its twin in the ring; that is no reason to warn.
  if (newest != checkpoints_.end() && newest->xid > nx_superblock_.header.xid) {
    warnings.push_back(
        fmt::format("Showing transaction {}, an older checkpoint: the newest, transaction {}, could not be read whole",
                    nx_superblock_.header.xid, newest->xid));
  }
  return warnings;
}

ContainerSummary Container::summary() const {
  ContainerSummary summary{
      .uuid = uuid_text(nx_superblock_.uuid),
      .block_size = nx_superblock_.block_size,
      .block_count = nx_superblock_.block_count,
      .total_bytes = saturating_mul(nx_superblock_.block_count, nx_superblock_.block_size),
      .latest_xid = nx_superblock_.header.xid,
      .checkpoint_count = checkpoints_.size(),
      .has_keylocker = nx_superblock_.has_keylocker(),
      .source_kind = std::string(device_.source->kind_name()),
  };
  // Without a believable count, both fields keep their defaults. With 1000 blocks of 4096 bytes
  // and 250 free, 1,024,000 bytes are free and 3,072,000 used.
  if (spaceman_free_blocks_) {
    const uint64_t free_bytes = saturating_mul(*spaceman_free_blocks_, summary.block_size);
    summary.free_bytes = free_bytes;
    summary.used_bytes = saturating_sub(summary.total_bytes, free_bytes);
  }
  for (size_t index = 0; index < volumes_.size(); ++index) summary.volumes.push_back(describe_volume(index));
  return summary;
}

}  // namespace brackwen
