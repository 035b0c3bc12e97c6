#pragma once

#include <string>
#include <vector>

#include "brackwen-core/object.h"

namespace brackwen {

constexpr size_t kNxSuperblockSize = 1320;

/// nx_superblock_t: one checkpoint's view of the container.
struct NxSuperblock {
  std::vector<uint64_t> fs_oids;  ///< Without the empty slots.
  ObjectHeader header;
  uint64_t block_count = 0;
  uint64_t features = 0;
  uint64_t readonly_compatible_features = 0;
  uint64_t incompatible_features = 0;
  Uuid uuid{};
  uint64_t next_oid = 0;
  uint64_t next_xid = 0;
  int64_t descriptor_base = 0;
  uint64_t data_base = 0;
  uint64_t spaceman_oid = 0;
  uint64_t omap_oid = 0;
  uint64_t reaper_oid = 0;
  int64_t keylocker_start = 0;
  uint64_t keylocker_block_count = 0;
  uint64_t paddr = 0;  ///< The block it was read from.
  uint32_t block_size = 0;
  uint32_t descriptor_blocks = 0;
  uint32_t data_blocks = 0;
  uint32_t descriptor_next = 0;
  uint32_t data_next = 0;
  uint32_t descriptor_index = 0;
  uint32_t descriptor_length = 0;
  uint32_t data_index = 0;
  uint32_t data_length = 0;
  uint32_t volume_slots = 0;

  bool has_keylocker() const { return keylocker_start > 0 && keylocker_block_count != 0; }
};

/// apfs_superblock_t.
struct VolumeSuperblock {
  std::string formatted_by;
  std::string name;
  ObjectHeader header;
  uint64_t features = 0;
  uint64_t readonly_compatible_features = 0;
  uint64_t incompatible_features = 0;
  uint64_t unmount_time = 0;
  uint64_t reserve_block_count = 0;
  uint64_t quota_block_count = 0;
  uint64_t allocated_block_count = 0;
  uint64_t omap_oid = 0;
  uint64_t root_tree_oid = 0;
  uint64_t extentref_tree_oid = 0;
  uint64_t snap_meta_tree_oid = 0;
  uint64_t next_object_id = 0;
  uint64_t num_files = 0;
  uint64_t num_directories = 0;
  uint64_t num_symlinks = 0;
  uint64_t num_other_objects = 0;
  uint64_t num_snapshots = 0;
  Uuid uuid{};
  uint64_t last_mod_time = 0;
  uint64_t fs_flags = 0;
  uint64_t fext_tree_oid = 0;
  uint32_t snap_meta_tree_type = 0;
  uint32_t fs_index = 0;
  uint16_t role = 0;

  bool is_encrypted() const { return (fs_flags & 0x1) == 0; }
  bool has_one_key() const { return (fs_flags & 0x8) != 0; }
  bool is_case_insensitive() const { return (incompatible_features & 0x1) != 0; }
  /// Whether directory keys hold a hash of the name: on a volume that ignores case or normalisation.
  bool hashes_names() const { return (incompatible_features & (0x1 | 0x8)) != 0; }
  bool is_sealed() const { return (incompatible_features & 0x20) != 0; }

  /// Whether the snapshot tree names its nodes by block address, as macOS writes it, and not through the object map.
  bool has_physical_snapshot_tree() const { return (snap_meta_tree_type & 0x40000000) != 0; }
};

bool has_nx_magic(ByteView block);

/// The block size that a container superblock of at least `kNxSuperblockSize` bytes declares, if it is a legal one.
Result<uint32_t> read_nx_block_size(ByteView block);

Result<NxSuperblock> parse_nx_superblock(ByteView block, uint64_t paddr);
Result<VolumeSuperblock> parse_volume_superblock(ByteView block);

}  // namespace brackwen
