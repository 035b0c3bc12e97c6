/*
 * Decodes the container and volume superblocks of APFS from raw blocks into plain structs. Each
 * parser checks the block's length, then its magic, before it reads fields at fixed offsets, so a
 * block that is too short or of another kind gives an error and no half-filled struct. Of the
 * container's values, a block size out of range is refused and a slot count that is too high is
 * cut down; the others are handed on as stored.
 */
#include "brackwen-core/superblocks.h"

#include <bit>

namespace brackwen {
namespace {

constexpr size_t kMagicOffset = 32;
constexpr size_t kBlockSizeOffset = 36;
constexpr size_t kFsOidsOffset = 184;
// The furthest field read, the 8 bytes at 1032, ends at 1040 and so lies within this size.
constexpr size_t kVolumeSuperblockSize = 1044;
constexpr uint32_t kMinBlockSize = 4096;
constexpr uint32_t kMaxBlockSize = 65536;
// This also bounds the slot reads: the last of 100 slots starts at 184 + 99 * 8 = 976 and ends at
// 984.
constexpr uint32_t kMaxVolumeSlots = 100;

}  // namespace

bool has_nx_magic(ByteView block) { return has_magic(block, kMagicOffset, "NXSB"); }

Result<uint32_t> read_nx_block_size(ByteView block) {
  const uint32_t size = read_u32_le(block, kBlockSizeOffset);
  // Only powers of two pass: 16384 is accepted, while 6144 lies within the range but has two bits
  // set and fails.
  if (size < kMinBlockSize || size > kMaxBlockSize || !std::has_single_bit(size)) {
    return invalid_structure("Invalid APFS block size: {}", size);
  }
  return size;
}

Result<NxSuperblock> parse_nx_superblock(ByteView block, uint64_t paddr) {
  if (block.size() < kNxSuperblockSize) return invalid_structure("nx_superblock_t too small");
  if (!has_nx_magic(block)) return invalid_structure("Missing NXSB magic");
  const uint32_t block_size = TRY(read_nx_block_size(block));

  // C++ wants designated initializers in the order of the struct's members, so the offsets do not
  // rise steadily. `paddr` comes from the caller and is not read from the block.
  NxSuperblock superblock{
      .header = ObjectHeader::read(block),
      .block_count = read_u64_le(block, 40),
      .features = read_u64_le(block, 48),
      .readonly_compatible_features = read_u64_le(block, 56),
      .incompatible_features = read_u64_le(block, 64),
      .uuid = read_uuid(block, 72),
      .next_oid = read_u64_le(block, 88),
      .next_xid = read_u64_le(block, 96),
      .descriptor_base = read_i64_le(block, 112),
      .data_base = read_u64_le(block, 120),
      .spaceman_oid = read_u64_le(block, 152),
      .omap_oid = read_u64_le(block, 160),
      .reaper_oid = read_u64_le(block, 168),
      .keylocker_start = read_i64_le(block, 1296),
      .keylocker_block_count = read_u64_le(block, 1304),
      .paddr = paddr,
      .block_size = block_size,
      .descriptor_blocks = read_u32_le(block, 104),
      .data_blocks = read_u32_le(block, 108),
      .descriptor_next = read_u32_le(block, 128),
      .data_next = read_u32_le(block, 132),
      .descriptor_index = read_u32_le(block, 136),
      .descriptor_length = read_u32_le(block, 140),
      .data_index = read_u32_le(block, 144),
      .data_length = read_u32_le(block, 148),
      .volume_slots = std::min(read_u32_le(block, 180), kMaxVolumeSlots),
  };
  for (size_t slot = 0; slot < superblock.volume_slots; ++slot) {
    const uint64_t oid = read_u64_le(block, kFsOidsOffset + slot * sizeof(uint64_t));
    // Zero marks an empty slot and is skipped: slots holding 5, 0 and 9 give the two ids 5 and 9.
    // A place in `fs_oids` is therefore not a slot number.
    if (oid != 0) superblock.fs_oids.push_back(oid);
  }
  return superblock;
}

Result<VolumeSuperblock> parse_volume_superblock(ByteView block) {
  if (block.size() < kVolumeSuperblockSize) return invalid_structure("apfs_superblock_t too small");
  if (!has_magic(block, kMagicOffset, "APSB")) return invalid_structure("Missing APSB magic");

  VolumeSuperblock superblock{
      .formatted_by = fixed_name_to_string(block.subspan(272, 32)),
      .name = fixed_name_to_string(block.subspan(704, 256)),
      .header = ObjectHeader::read(block),
      .features = read_u64_le(block, 40),
      .readonly_compatible_features = read_u64_le(block, 48),
      .incompatible_features = read_u64_le(block, 56),
      .unmount_time = read_u64_le(block, 64),
      .reserve_block_count = read_u64_le(block, 72),
      .quota_block_count = read_u64_le(block, 80),
      .allocated_block_count = read_u64_le(block, 88),
      .omap_oid = read_u64_le(block, 128),
      .root_tree_oid = read_u64_le(block, 136),
      .extentref_tree_oid = read_u64_le(block, 144),
      .snap_meta_tree_oid = read_u64_le(block, 152),
      .next_object_id = read_u64_le(block, 176),
      .num_files = read_u64_le(block, 184),
      .num_directories = read_u64_le(block, 192),
      .num_symlinks = read_u64_le(block, 200),
      .num_other_objects = read_u64_le(block, 208),
      .num_snapshots = read_u64_le(block, 216),
      .uuid = read_uuid(block, 240),
      .last_mod_time = read_u64_le(block, 256),
      .fs_flags = read_u64_le(block, 264),
      .fext_tree_oid = read_u64_le(block, 1032),
      .snap_meta_tree_type = read_u32_le(block, 124),
      .fs_index = read_u32_le(block, 36),
      .role = read_u16_le(block, 964),
  };
  // A volume with an empty name and index 2 gets the name 'Volume 2'.
  if (superblock.name.empty()) superblock.name = fmt::format("Volume {}", superblock.fs_index);
  return superblock;
}

}  // namespace brackwen
