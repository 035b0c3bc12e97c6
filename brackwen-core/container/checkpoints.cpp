/*
 * Finds the copies of the container superblock and answers two questions from them: how large the
 * container claims to be and how many blocks are free. scan_checkpoints starts at block 0, whose
 * fields give the block size and the descriptor area to walk, and sorts what it finds from newest
 * to oldest. read_free_block_count goes through the same area again for one chosen superblock,
 * this time for the maps that lead to its space manager.
 */
#include "brackwen-core/container/checkpoints.h"

#include <algorithm>

#include "brackwen-base/checked.h"

namespace brackwen {
namespace {

constexpr uint16_t kSuperblockType = 1;
constexpr uint64_t kSmallestBlockSize = 4096;
constexpr uint32_t kMaxScannedBlocks = 4096;

constexpr size_t kBlockCountOffset = 40;
constexpr size_t kBlockCountEnd = kBlockCountOffset + 8;

constexpr size_t kMapCountOffset = 36;
constexpr size_t kMapEntriesOffset = 40;
constexpr size_t kMapEntrySize = 40;
constexpr size_t kMapEntryOidOffset = 24;
constexpr size_t kMapEntryAddressOffset = 32;
constexpr size_t kFreeCountOffset = 72;

/// The length of the descriptor area; 0 when it is a tree and not a run of blocks.
uint32_t descriptor_area_length(const NxSuperblock& superblock) {
  constexpr uint32_t kNotContiguous = 0x8000'0000;
  // The base is signed, so this also refuses negative values; callers can then cast it to unsigned
  // whenever the length is not 0.
  const bool usable = (superblock.descriptor_blocks & kNotContiguous) == 0 && superblock.descriptor_base > 0;
  return usable ? superblock.descriptor_blocks : 0;
}

CheckpointInfo describe(const NxSuperblock& superblock, ByteView block) {
  const bool valid = verify_object_checksum(block, superblock.paddr).has_value();
  return {superblock.paddr, superblock.header.xid, valid, superblock.fs_oids.size()};
}

/// The addresses that a checkpoint map gives for an object.
std::vector<uint64_t> mapped_addresses(ByteView map, uint64_t oid) {
  // The map's own count is held to the entries that fit: in a block of 4096 bytes that is (4096 -
  // 40) / 40 = 101.
  const size_t count =
      std::min<size_t>(read_u32_le(map, kMapCountOffset), (map.size() - kMapEntriesOffset) / kMapEntrySize);
  std::vector<uint64_t> addresses;
  for (size_t i = 0; i < count; ++i) {
    const ByteView entry = map.subspan(kMapEntriesOffset + i * kMapEntrySize, kMapEntrySize);
    const uint64_t address = read_u64_le(entry, kMapEntryAddressOffset);
    if (read_u64_le(entry, kMapEntryOidOffset) == oid && address != 0) addresses.push_back(address);
  }
  return addresses;
}

}  // namespace

Result<CheckpointScan> scan_checkpoints(SharedSource source) {
  // The block size is not known yet, so at most the smallest block is read; block 0 is read again
  // in full once its size is known.
  const Bytes head = TRY(source->read_vec(0, std::min(source->size(), kSmallestBlockSize)));
  if (head.size() < kNxSuperblockSize || !has_nx_magic(head)) {
    return invalid_structure("Block 0 does not contain an APFS Container Superblock (NXSB)");
  }
  const uint32_t block_size = TRY(read_nx_block_size(head));
  const BlockDevice device{std::move(source), block_size};
  const Bytes block_zero = TRY(device.read(0));
  const NxSuperblock first = TRY(parse_nx_superblock(block_zero, 0));

  std::vector<CheckpointInfo> checkpoints{describe(first, block_zero)};
  std::vector<NxSuperblock> valid;
  // Block 0 is listed, and its descriptor area is walked, even when its checksum fails; it just
  // cannot become a checkpoint to open.
  if (checkpoints.front().checksum_valid) valid.push_back(first);

  for (uint32_t i = 0; i < std::min(descriptor_area_length(first), kMaxScannedBlocks); ++i) {
    const uint64_t address = static_cast<uint64_t>(first.descriptor_base) + i;
    // Addresses only rise, so once one block lies past the end of the source, all later ones do
    // too.
    if (!range_fits(device.offset_of(address), block_size, device.source->size())) break;
    const auto block = device.read(address);
    if (!block || ObjectHeader::read(*block).type() != kSuperblockType) continue;
    auto candidate = parse_nx_superblock(*block, address);
    if (!candidate) continue;

    if (checkpoints.emplace_back(describe(*candidate, *block)).checksum_valid) valid.push_back(std::move(*candidate));
  }
  if (valid.empty()) return invalid_structure("No APFS container superblock passed Fletcher-64 checksum verification");

  // Block 0 holds a copy of one in the ring, and the ring's copy, found later, goes first among equals.
  std::reverse(valid.begin(), valid.end());
  std::stable_sort(valid.begin(), valid.end(),
                   [](const auto& a, const auto& b) { return a.header.xid > b.header.xid; });
  std::stable_sort(checkpoints.begin(), checkpoints.end(), [](const auto& a, const auto& b) { return a.xid > b.xid; });
  return CheckpointScan{device, std::move(valid), std::move(checkpoints)};
}

std::optional<uint64_t> declared_container_bytes(const BlockSource& source) {
  const auto head = source.read_vec(0, std::min(source.size(), kSmallestBlockSize));
  if (!head || head->size() < kBlockCountEnd || !has_nx_magic(*head)) return std::nullopt;
  const auto block_size = read_nx_block_size(*head);
  if (!block_size) return std::nullopt;
  // A block 0 that the source holds whole is believed only when its checksum holds; one cut off cannot be checked.
  if (source.size() >= *block_size) {
    // A block larger than the head has to be read in full, because the checksum covers all of it.
    const auto block = head->size() >= *block_size ? head : source.read_vec(0, *block_size);
    if (!block || !verify_object_checksum(ByteView(*block).first(*block_size), 0)) return std::nullopt;
  }
  // Saturates, so an absurd block count gives the largest value and not a small wrapped one.
  return saturating_mul(read_u64_le(*head, kBlockCountOffset), *block_size);
}

std::optional<uint64_t> read_free_block_count(const SharedSource& source, const NxSuperblock& superblock) {
  if (superblock.spaceman_oid == 0) return std::nullopt;
  const BlockDevice device{source, superblock.block_size};
  const uint32_t ring = descriptor_area_length(superblock);

  // A length of 0 skips the loop, so the remainder below never divides by zero. The area is a
  // ring: with 8 blocks, index 6 and length 4, the blocks visited are 6, 7, 0 and 1.
  for (uint64_t k = 0; k < std::min({ring, superblock.descriptor_length, kMaxScannedBlocks}); ++k) {
    const uint64_t map_address =
        static_cast<uint64_t>(superblock.descriptor_base) + (superblock.descriptor_index + k) % ring;
    const auto map = device.read_object(
        map_address, ExpectedObject::physical(ObjectType::CheckpointMap, map_address, superblock.header.xid));
    // The ring also holds the maps of older checkpoints.
    if (!map || ObjectHeader::read(*map).xid != superblock.header.xid) continue;

    const auto expected =
        ExpectedObject::ephemeral(ObjectType::SpaceManager, superblock.spaceman_oid, superblock.header.xid);
    for (const uint64_t address : mapped_addresses(*map, superblock.spaceman_oid)) {
      const auto spaceman = device.read(address);
      if (!spaceman) return std::nullopt;
      const uint64_t free_blocks = read_u64_le(*spaceman, kFreeCountOffset);
      // The count is believed only if the block verifies as this checkpoint's space manager and
      // the count does not exceed the container's blocks. Otherwise the next mapped address is
      // tried.
      if (verify_object(*spaceman, address, expected) && free_blocks <= superblock.block_count) return free_blocks;
    }
  }
  return std::nullopt;
}

}  // namespace brackwen
