/*
 * Turns the volume models of one or more checkpoints into container blocks and hands them to a
 * sink. `write_container` feeds the checkpoints to `add_checkpoint`, oldest first, and then calls
 * `finish` once. `add_checkpoint` writes volumes, keybags and the object map, but only fixes the
 * addresses of the space manager, checkpoint map and superblock. `finish` writes those three,
 * because they or what they describe depend on the block count, which grows until the last volume
 * is written.
 */
#include "support/image_builder/container_writer.h"

#include <algorithm>
#include <utility>

#include "support/image_builder/keybag_writer.h"
#include "support/image_builder/object_map_writer.h"
#include "support/image_builder/volume_writer.h"

namespace brackwen::test::disk {
namespace {

constexpr uint64_t kSuperblockOid = 1;
constexpr uint64_t kSpaceManagerOid = 1024;
constexpr uint64_t kFirstVirtualOid = 1026;
constexpr uint64_t kIncompatibleVersion2 = 2;
constexpr uint64_t kFlagSoftwareCrypto = 4;
constexpr uint32_t kLastCheckpointMap = 1;

constexpr uint64_t kRingBase = 1;
constexpr uint64_t kRingBlocksPerCheckpoint = 2;  // Its map, then its superblock.

/// Block 0, the checkpoint ring, one space manager for each checkpoint, all else, and last the free blocks.
class ContainerWriter {
 public:
  ContainerWriter(const ContainerOptions& options, size_t checkpoint_count, BlockStore::Sink sink)
      : options_(options),
        uuid_(options.uuid.value_or(uuid_from_label("container"))),
        checkpoint_count_(checkpoint_count),
        ring_size_(kRingBlocksPerCheckpoint * checkpoint_count),
        store_(options.block_size, std::move(sink)) {
    // Takes the blocks at fixed addresses before anything else can. With 2 checkpoints the ring is
    // blocks 1 to 4 and the space managers are 5 and 6, so 7 blocks go, block 0 among them.
    store_.allocate(data_base() + checkpoint_count);
  }

  void add_checkpoint(const std::vector<const VolumeModel*>& volumes, uint64_t xid) {
    const size_t index = checkpoints_.size();
    CheckpointLayout& checkpoint = checkpoints_.emplace_back();
    checkpoint.xid = xid;
    checkpoint.checkpoint_map = kRingBase + ring_index(index);
    // The pair may straddle the end of the ring. With 2 checkpoints and a ring start of 3, the
    // first map is in block 4 and its superblock wraps round to block 1.
    checkpoint.superblock = kRingBase + (ring_index(index) + 1) % ring_size_;
    checkpoint.space_manager = data_base() + index;

    ObjectMapWriter object_map;
    KeybagWriter keybags(store_, xid, options_.whole_block_keybags ? options_.block_size : kSectorSize);
    for (const VolumeModel* model : volumes) {
      // The volume is pushed only at the end of the loop, so the size of the list is this volume's
      // index.
      VolumeLayout volume = write_volume(store_, *model, checkpoint.volumes.size(), xid, next_oid_);
      volume.keybag = keybags.write_volume_keybag(*model);
      object_map.add(volume.oid, xid, volume.superblock);
      checkpoint.volumes.push_back(std::move(volume));
    }
    // Comes after the loop, when the same writer has been through all the volumes. An address of 0
    // stands for no keybag.
    checkpoint.keybag = keybags.write_container_keybag(uuid_);
    checkpoint.object_map = object_map.write(store_, xid, options_.object_map_records_per_node);
  }

  ImageLayout finish() {
    for (size_t index = 0; index < checkpoints_.size(); ++index) {
      write_space_manager(checkpoints_[index]);
      write_checkpoint_map(checkpoints_[index]);
      write_superblock(index, checkpoints_[index].superblock);
    }
    // Block 0 repeats the newest superblock, or the oldest when it is to be stale. With a single
    // checkpoint the two are the same.
    write_superblock(options_.stale_block_zero ? 0 : checkpoints_.size() - 1, 0);

    ImageLayout layout{std::move(checkpoints_.back()), uuid_, options_.block_size, block_count(), {},
                       store_.metadata_blocks()};
    // The newest checkpoint was moved into the layout above, so its empty shell is dropped and
    // only the older ones remain.
    checkpoints_.pop_back();
    layout.older_checkpoints = std::move(checkpoints_);
    std::sort(layout.metadata_blocks.begin(), layout.metadata_blocks.end());
    return layout;
  }

 private:
  uint64_t data_base() const { return kRingBase + ring_size_; }
  // Final only after the last allocation. Free blocks are merely counted here and never allocated.
  uint64_t block_count() const { return store_.blocks_used() + options_.free_blocks; }
  // The slot of a checkpoint's map, counted from the ring's base. One past the last checkpoint
  // leads back to the first: with 2 checkpoints and a start of 3, the indexes 0, 1 and 2 give 3, 1
  // and 3.
  uint64_t ring_index(size_t index) const {
    return (options_.ring_start + kRingBlocksPerCheckpoint * index) % ring_size_;
  }

  void write_space_manager(const CheckpointLayout& checkpoint) {
    // A chunk is what one bitmap block covers at a bit for each block: 32768 blocks when a block
    // has 4096 bytes.
    const uint64_t blocks_per_chunk = uint64_t{options_.block_size} * 8;
    Packer manager = object_header(kSpaceManagerOid, checkpoint.xid, kSpaceManager | kEphemeral);
    manager.u32(options_.block_size).u32(blocks_per_chunk);
    manager.at(48).u64(block_count()).u64(units_to_hold(block_count(), blocks_per_chunk));
    manager.at(72).u64(options_.free_blocks);
    store_.write_object(checkpoint.space_manager, manager);
  }

  void write_checkpoint_map(const CheckpointLayout& checkpoint) {
    Packer map = object_header(checkpoint.checkpoint_map, checkpoint.xid, kCheckpointMap | kPhysical);
    map.u32(kLastCheckpointMap).u32(1);
    map.u32(kSpaceManager | kEphemeral).u32(0).u32(options_.block_size);
    // The space manager has the same object id in each checkpoint, so this mapping is what leads
    // to the right copy.
    map.at(64).u64(kSpaceManagerOid).u64(checkpoint.space_manager);
    store_.write_object(checkpoint.checkpoint_map, map);
  }

  // The address is separate from the index so that block 0 can take the same contents as a
  // superblock in the ring.
  void write_superblock(size_t index, uint64_t address) {
    const CheckpointLayout& checkpoint = checkpoints_[index];
    Packer superblock = object_header(kSuperblockOid, checkpoint.xid, kContainerSuperblock | kEphemeral);
    superblock.text("NXSB").u32(options_.block_size).u64(block_count());
    superblock.at(64).u64(kIncompatibleVersion2).raw(uuid_).u64(next_oid_).u64(checkpoint.xid + 1);
    superblock.u32(ring_size_).u32(checkpoint_count_).u64(kRingBase).u64(data_base());
    superblock.u32(ring_index(index + 1)).u32((index + 1) % checkpoint_count_);
    // First the ring's part, a map and a superblock from this slot on, then the data area's part,
    // the one space manager block at `index`.
    superblock.u32(ring_index(index)).u32(kRingBlocksPerCheckpoint).u32(index).u32(1);
    superblock.u64(kSpaceManagerOid).u64(checkpoint.object_map.block);
    superblock.at(180).u32(kMaxVolumes);
    // The ids start at offset 184, and 100 of them end at 984, clear of the fields set below.
    for (const VolumeLayout& volume : checkpoint.volumes) superblock.u64(volume.oid);
    if (checkpoint.keybag != 0) superblock.at(1264).u64(kFlagSoftwareCrypto).at(1296).u64(checkpoint.keybag).u64(1);
    store_.write_object(address, superblock);
  }

  ContainerOptions options_;
  Uuid uuid_;
  size_t checkpoint_count_;
  uint64_t ring_size_;
  BlockStore store_;
  uint64_t next_oid_ = kFirstVirtualOid;
  std::vector<CheckpointLayout> checkpoints_;
};

}  // namespace

ImageLayout write_container(const ContainerOptions& options,
                            const std::vector<std::vector<const VolumeModel*>>& checkpoints, BlockStore::Sink sink) {
  size_t most_snapshots = 0;
  for (const VolumeModel* volume : checkpoints.back())
    most_snapshots = std::max(most_snapshots, volume->snapshots.size());

  ContainerWriter writer(options, checkpoints.size(), std::move(sink));
  // Starts at the id that a snapshot after the last one would get in the volume with the most
  // snapshots. Each later checkpoint gets the next id, so the newest has the highest.
  uint64_t xid = snapshot_xid(most_snapshots);
  for (const auto& volumes : checkpoints) writer.add_checkpoint(volumes, xid++);
  return writer.finish();
}

}  // namespace brackwen::test::disk
