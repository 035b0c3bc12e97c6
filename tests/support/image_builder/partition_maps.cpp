/*
 * Wraps partition contents in a GPT or MBR disk. Both forms lay the contents out in a body through
 * place, which yields the sector numbers for the table entries, and only then assemble the disk,
 * since the GPT headers need the body's final size. An empty partition leaves its slot zeroed
 * without shifting the later slots.
 */
#include "support/image_builder/partition_maps.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "support/image_builder/object.h"

namespace brackwen::test {
namespace {

constexpr size_t kPartitionAlignment = 4096;
constexpr size_t kGptHeaderSize = 92;
constexpr size_t kGptEntrySize = 128;
constexpr size_t kGptEntryCount = 128;
constexpr size_t kGptTableSize = kGptEntrySize * kGptEntryCount;
constexpr size_t kMbrEntrySize = 16;
constexpr uint8_t kProtectiveType = 0xEE;

uint64_t crc_of(std::span<const uint8_t> bytes) { return crc32_z(0, bytes.data(), bytes.size()); }

/// The first three groups are little-endian on disk.
Bytes guid_bytes(const std::string& text) {
  if (text.size() != 36) throw std::invalid_argument("a GUID has 36 characters");
  const auto group = [&](size_t start, size_t digits) { return std::stoull(text.substr(start, digits), nullptr, 16); };
  Packer guid;
  // The text 7C3457EF-0000-11AA-AA11 starts with the bytes EF 57 34 7C 00 00 AA 11, and then AA 11
  // in the order written.
  guid.u32(group(0, 8)).u16(group(9, 4)).u16(group(14, 4));
  return guid.be16(group(19, 4)).be16(group(24, 4)).be32(group(28, 8)).take();
}

Bytes mbr_entry(uint8_t type, uint64_t first_sector, uint64_t sector_count) {
  return Packer().at(4).u8(type).at(8).u32(first_sector).u32(sector_count).take();
}

Bytes mbr_sector(std::span<const uint8_t> entries) { return Packer().at(446).raw(entries).at(510).be16(0x55AA).take(); }

/// Adds a partition to those that start at `kFirstPartitionOffset`, and returns its first sector and its sector count.
std::pair<uint64_t, uint64_t> place(Packer& body, const Bytes& content, uint64_t sector_size) {
  // The padding is a multiple of either sector size, so the divisions are exact. With 512-byte
  // sectors, 5000 bytes placed first take 16 sectors from sector 64, and the next partition starts
  // at 80.
  const size_t start = body.size();
  body.raw(content).align(kPartitionAlignment);
  return {(kFirstPartitionOffset + start) / sector_size, (body.size() - start) / sector_size};
}

}  // namespace

Bytes gpt_disk(const std::vector<GptPartition>& partitions, uint32_t sector_size) {
  if (sector_size != 512 && sector_size != 4096) throw std::invalid_argument("a sector has 512 or 4096 bytes");
  Packer body;
  Packer entries;
  for (size_t slot = 0; slot < partitions.size(); ++slot) {
    const GptPartition& partition = partitions[slot];
    if (partition.content.empty()) continue;
    const auto [first, count] = place(body, partition.content, sector_size);
    entries.at(slot * kGptEntrySize).raw(guid_bytes(partition.type_guid));
    // The last sector is inclusive, hence the minus one.
    entries.raw(uuid_from_label(fmt::format("partition {}", slot))).u64(first).u64(first + count - 1).u64(0);
    // The name starts at byte 56 of the entry, which leaves room for 36 units before the next
    // slot.
    for (const char16_t unit : partition.name) entries.u16(unit);
  }
  // The table has its full size however few slots are used, because the checksum covers all 128
  // entries.
  const Bytes table = entries.at(kGptTableSize).take();

  const uint64_t table_sectors = kGptTableSize / sector_size;
  // The backup table directly follows the body. With 512-byte sectors and a body of 16, it starts
  // at 80, the backup header is sector 112, and the usable sectors are 34 to 79.
  const uint64_t backup_table = (kFirstPartitionOffset + body.size()) / sector_size;
  const uint64_t last_sector = backup_table + table_sectors;
  const auto header = [&](uint64_t own_sector, uint64_t other_sector, uint64_t table_sector) {
    Packer fields;
    fields.text("EFI PART").u32(0x10000).u32(kGptHeaderSize).at(24).u64(own_sector).u64(other_sector);
    fields.u64(2 + table_sectors).u64(backup_table - 1).raw(uuid_from_label("disk"));
    Bytes sector =
        fields.u64(table_sector).u32(kGptEntryCount).u32(kGptEntrySize).u32(crc_of(table)).at(sector_size).take();
    // The checksum is taken while its own field is still zero, and covers the 92 header bytes, not
    // the rest of the sector.
    poke(sector, 16, 4, crc_of(std::span(sector).first(kGptHeaderSize)));
    return sector;
  };

  Packer whole;
  // The protective entry starts at sector 1, so its count equals the number of the last sector.
  whole.raw(mbr_sector(mbr_entry(kProtectiveType, 1, last_sector))).at(sector_size);
  whole.raw(header(1, last_sector, 2)).raw(table).at(kFirstPartitionOffset).raw(body.take());
  // At the end of the disk the order is reversed: the table, then its header in the last sector.
  return whole.raw(table).raw(header(last_sector, 1, backup_table)).take();
}

Bytes mbr_disk(const std::vector<MbrPartition>& partitions) {
  Packer body;
  Packer entries;
  for (size_t slot = 0; slot < partitions.size(); ++slot) {
    if (partitions[slot].content.empty()) continue;
    const auto [first, count] = place(body, partitions[slot].content, disk::kSectorSize);
    // The sector has room for four entries before the signature at 510.
    entries.at(slot * kMbrEntrySize).raw(mbr_entry(partitions[slot].type, first, count));
  }
  return Packer().raw(mbr_sector(entries.take())).at(kFirstPartitionOffset).raw(body.take()).take();
}

}  // namespace brackwen::test
