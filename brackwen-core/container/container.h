#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "brackwen-core/container/reports.h"
#include "brackwen-core/crypto/keybag.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {

/// A volume keeps its place in the container's list also when its superblock cannot be read.
struct VolumeEntry {
  uint64_t oid = 0;
  Result<VolumeSuperblock> superblock;
};

/// An APFS container at its newest checkpoint that reads whole. Safe to use from several threads; only unlocking
/// changes it.
class Container {
 public:
  /// A checkpoint whose object map or volume superblocks cannot all be read gives way to an older one that reads
  /// whole. When none does, the newest whose object map reads is taken, and a volume that it cannot read keeps its
  /// index: opening it answers why. A source too short to hold any checkpoint that reads fails as cut short, with
  /// both sizes.
  static Result<std::shared_ptr<Container>> open(const SharedSource& source);

  const std::vector<VolumeEntry>& volumes() const { return volumes_; }
  const std::vector<CheckpointInfo>& checkpoints() const { return checkpoints_; }

  ContainerSummary summary() const;

  /// What the person should know before trusting what is shown: a source shorter than its container, or a checkpoint
  /// older than the newest valid one. Empty when all is well.
  std::vector<std::string> warnings() const;

  /// The live view, which can read an encrypted volume if that was unlocked before.
  Result<Volume> open_volume(uint64_t index) const;

  /// Keeps the volume's key for as long as the container lives. A failure changes nothing, and the passphrase is not
  /// copied.
  Result<void> unlock_volume(uint64_t index, ByteView passphrase);

  /// Reads and checks every node of the object maps and file-system trees. Problems are part of the report.
  IntegrityReport verify_integrity() const;

 private:
  Container(BlockDevice device, NxSuperblock superblock, std::vector<CheckpointInfo> checkpoints, SharedObjectMap omap);

  static Result<std::shared_ptr<Container>> open_newest_readable(const SharedSource& source);
  static Result<std::shared_ptr<Container>> open_at(const CheckpointScan& scan, const NxSuperblock& superblock);
  bool reads_whole() const;

  Result<const VolumeSuperblock*> superblock_at(uint64_t index) const;
  Result<VolumeSuperblock> read_volume_superblock(uint64_t oid) const;
  Result<Keybag> read_keybag(const Uuid& owner, int64_t first_block, uint64_t block_count) const;
  VolumeInfo describe_volume(size_t index) const;

  BlockDevice device_;
  NxSuperblock nx_superblock_;
  std::vector<CheckpointInfo> checkpoints_;
  SharedObjectMap container_omap_;
  std::optional<uint64_t> spaceman_free_blocks_;
  std::vector<VolumeEntry> volumes_;

  mutable std::shared_mutex key_map_mutex_;
  std::map<Uuid, VolumeCryptoKey> key_map_;
};

}  // namespace brackwen
