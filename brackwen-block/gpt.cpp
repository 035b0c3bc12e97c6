/*
 * Finds the partitions of a disk and describes each as a byte range. scan_partitions tries a GPT
 * at two sector sizes, then a container that starts at byte 0, then the MBR, and returns the first
 * that is found. The two table readers turn raw entries into PartitionInfo and clip each size to
 * the end of the source. Both also probe the partition's own data through holds_container, so a
 * container is recognised even under another type.
 */
#include "brackwen-block/gpt.h"

#include "brackwen-base/checked.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr std::string_view kApfsLabel = "Apple APFS Container";

namespace gpt {
constexpr size_t kHeaderSize = 92;
constexpr size_t kHeaderSizeOffset = 12;
constexpr size_t kDiskGuidOffset = 56;
constexpr size_t kArrayLbaOffset = 72;
constexpr size_t kEntryCountOffset = 80;
constexpr size_t kEntrySizeOffset = 84;
// Together with kMaxEntrySize this bounds the entry array to 512 * 1024 bytes, which is 512 KiB,
// before it is read.
constexpr uint32_t kMaxEntries = 512;
constexpr uint32_t kMinEntrySize = 128;
constexpr uint32_t kMaxEntrySize = 1024;

constexpr size_t kUniqueGuidOffset = 16;
constexpr size_t kFirstLbaOffset = 32;
constexpr size_t kLastLbaOffset = 40;
constexpr size_t kNameOffset = 56;
constexpr size_t kNameUnits = 36;
}  // namespace gpt

namespace mbr {
constexpr uint32_t kSectorSize = 512;
constexpr size_t kSignatureOffset = 510;
constexpr size_t kTableOffset = 446;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kEntryCount = 4;

constexpr size_t kTypeOffset = 4;
constexpr size_t kFirstLbaOffset = 8;
constexpr size_t kSectorCountOffset = 12;
constexpr uint8_t kUnusedType = 0x00;
constexpr uint8_t kProtectiveType = 0xEE;
}  // namespace mbr

// The first three fields are stored little-endian and the last two in byte order, so the leading
// bytes 28 73 2A C1 print as C12A7328. The digits come out in upper case, which the exact
// comparisons in gpt_type_label depend on.
std::string guid_text(ByteView bytes, size_t offset) {
  const ByteView guid = bytes.subspan(offset, 16);
  return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", read_u32_le(guid, 0), read_u16_le(guid, 4),
                     read_u16_le(guid, 6), read_be(guid.subspan(8, 2)), read_be(guid.subspan(10)));
}

std::string_view gpt_type_label(std::string_view guid) {
  if (guid == "C12A7328-F81F-11D2-BA4B-00A0C93EC93B") return "EFI System Partition";
  if (guid == "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7") return "Microsoft Basic Data (exFAT / NTFS / FAT32)";
  if (guid == "48465300-0000-11AA-AA11-00306543ECAC") return "Apple HFS+";
  if (guid == "0FC63DAF-8483-4772-8E79-3D69D8477DE4") return "Linux Filesystem";
  if (guid == "53746F72-6167-11AA-AA11-00306543ECAC") return "Apple CoreStorage";
  return "Other Partition";
}

std::string_view mbr_type_label(uint8_t type) {
  switch (type) {
    case 0x07: return "exFAT / NTFS";
    case 0x0B:
    case 0x0C: return "FAT32";
    case 0x83: return "Linux";
    case 0xAF: return "Apple HFS/HFS+";
    case 0xEF: return "EFI System";
    default: return "MBR Partition";
  }
}

bool holds_container(const BlockSource& source, uint64_t offset) {
  constexpr uint64_t kMagicOffset = 32;
  constexpr uint64_t kMinLength = 40;
  // An offset that saturated at the 64-bit maximum is turned away here, before the addition below
  // could wrap.
  if (!range_fits(offset, kMinLength, source.size())) return false;
  const auto magic = source.read_vec(offset + kMagicOffset, 4);
  // A probe that cannot be read counts as no container, so one bad block does not stop the scan of
  // the other partitions.
  return magic && chars_of(*magic) == "NXSB";
}

// Reads up to 36 UTF-16 units and stops at the first zero. The last unit ends at byte 56 + 72 =
// 128, the smallest entry size that scan_gpt accepts, so the reads stay inside the entry. A name
// that is blank after trimming becomes, for slot 3, "Partition 3".
std::string gpt_entry_name(ByteView entry, uint32_t index) {
  std::u16string units;
  while (units.size() < gpt::kNameUnits) {
    const char16_t unit = read_u16_le(entry, gpt::kNameOffset + 2 * units.size());
    if (unit == 0) break;
    units += unit;
  }
  const std::string name(trim_white_space(utf16_lossy(units)));
  return name.empty() ? fmt::format("Partition {}", index) : name;
}

std::optional<PartitionInfo> read_gpt_entry(const BlockSource& source, ByteView entry, uint32_t index,
                                            uint32_t sector_size) {
  // A type GUID of sixteen zero bytes marks a free slot; it is tested as two 8-byte halves.
  const bool unused = read_u64_le(entry, 0) == 0 && read_u64_le(entry, 8) == 0;
  const uint64_t first = read_u64_le(entry, gpt::kFirstLbaOffset);
  const uint64_t last = read_u64_le(entry, gpt::kLastLbaOffset);
  // Dropping entries that end before they start also keeps last - first from wrapping below.
  if (unused || last < first) return std::nullopt;

  const std::string type = guid_text(entry, 0);
  const uint64_t offset = saturating_mul(first, sector_size);
  // The last LBA is inclusive: sectors 40 to 47 of 512 bytes give 8 sectors, so offset 20480 and
  // length 4096. Oversized values saturate instead of wrapping round to a small, plausible range.
  const uint64_t length = saturating_mul(saturating_add(last - first, 1), sector_size);
  // The type is checked first, so the source is probed only when the type does not already settle
  // it.
  const bool is_apfs = is_apfs_type_guid(type) || holds_container(source, offset);
  // The size is the smaller of the stated length and what the source has left after the offset,
  // which makes it 0 for a partition that starts past the end.
  return PartitionInfo{
      .index = index,
      .name = gpt_entry_name(entry, index),
      .type_guid = type,
      .type_label = std::string(is_apfs ? kApfsLabel : gpt_type_label(type)),
      .unique_guid = guid_text(entry, gpt::kUniqueGuidOffset),
      .start_lba = first,
      .end_lba = last,
      .offset_bytes = offset,
      .size_bytes = std::min(saturating_sub(source.size(), offset), length),
      .is_apfs = is_apfs,
  };
}

// Gives nothing when there is no usable GPT at this sector size, so that the caller can try the
// next layout. An error means that the header was accepted but its entry array could not be read.
BlockResult<std::optional<PartitionMap>> scan_gpt(const BlockSource& source, uint32_t sector_size) {
  // The header sits in the second sector, so its byte offset equals the sector size being tried.
  if (!range_fits(sector_size, gpt::kHeaderSize, source.size())) return std::nullopt;
  // The probed sector may lie inside a bare container, whose own reads decide whether a bad block there matters.
  const auto probed = source.read_vec(sector_size, gpt::kHeaderSize);
  if (!probed) return std::nullopt;
  const Bytes& header = *probed;

  const uint32_t header_size = read_u32_le(header, gpt::kHeaderSizeOffset);
  if (!has_magic(header, 0, "EFI PART") || header_size < gpt::kHeaderSize || header_size > sector_size) {
    return std::nullopt;
  }
  // A larger count is cut to 512 rather than refused, while an entry size outside its limits
  // rejects the whole table.
  const uint32_t count = std::min(read_u32_le(header, gpt::kEntryCountOffset), gpt::kMaxEntries);
  const size_t entry_size = read_u32_le(header, gpt::kEntrySizeOffset);
  if (count == 0 || entry_size < gpt::kMinEntrySize || entry_size > gpt::kMaxEntrySize) return std::nullopt;

  // A huge LBA saturates and then fails the range check, where a wrapped product could point back
  // into the source.
  const uint64_t array_offset = saturating_mul(read_u64_le(header, gpt::kArrayLbaOffset), sector_size);
  if (!range_fits(array_offset, count * entry_size, source.size())) return std::nullopt;
  const Bytes array = TRY(source.read_vec(array_offset, count * entry_size));

  PartitionMap map{PartitionScheme::Gpt, sector_size, guid_text(header, gpt::kDiskGuidOffset), source.size(), {}};
  for (uint32_t slot = 0; slot < count; ++slot) {
    const ByteView entry = ByteView(array).subspan(slot * entry_size, entry_size);
    // The index follows the slot, not the position in the list: with slots 0 and 2 in use, the
    // partitions are numbered 1 and 3.
    if (auto info = read_gpt_entry(source, entry, slot + 1, sector_size)) map.partitions.push_back(std::move(*info));
  }
  return map;
}

// Describes the whole source as one partition. The index, start LBA and offset keep their zero
// defaults.
PartitionMap bare_container_map(uint64_t total) {
  constexpr uint32_t kSectorSize = 4096;
  const PartitionInfo whole{
      .name = "APFS Container",
      .type_guid = std::string(kApfsTypeGuid),
      .type_label = "Apple APFS",
      .end_lba = total / kSectorSize,
      .size_bytes = total,
      .is_apfs = true,
  };
  return {PartitionScheme::RawApfs, kSectorSize, std::nullopt, total, {whole}};
}

// Returns an empty list when the source is too small, the signature is absent or no entry is in
// use; scan_partitions reports all three as Unknown.
BlockResult<std::vector<PartitionInfo>> read_mbr_entries(const BlockSource& source) {
  std::vector<PartitionInfo> partitions;
  if (source.size() < mbr::kSectorSize) return partitions;
  const Bytes sector = TRY(source.read_vec(0, mbr::kSectorSize));
  if (!has_magic(sector, mbr::kSignatureOffset, "\x55\xAA")) return partitions;

  for (uint32_t slot = 0; slot < mbr::kEntryCount; ++slot) {
    const ByteView entry = ByteView(sector).subspan(mbr::kTableOffset + slot * mbr::kEntrySize, mbr::kEntrySize);
    const uint8_t type = entry[mbr::kTypeOffset];
    const uint64_t first = read_u32_le(entry, mbr::kFirstLbaOffset);
    const uint64_t count = read_u32_le(entry, mbr::kSectorCountOffset);
    // A protective entry only stands for a GPT, so a disk with nothing else in its MBR yields no
    // partitions here.
    if (type == mbr::kUnusedType || type == mbr::kProtectiveType || count == 0) continue;

    // Both factors fit in 64 bits with room to spare: a 32-bit LBA times 512 stays below 2^41.
    const uint64_t offset = first * mbr::kSectorSize;
    const bool is_apfs = holds_container(source, offset);
    partitions.push_back({
        .index = slot + 1,
        .name = fmt::format("MBR Partition {}", slot + 1),
        .type_guid = fmt::format("MBR-0x{:02X}", type),
        .type_label = std::string(is_apfs ? kApfsLabel : mbr_type_label(type)),
        .start_lba = first,
        .end_lba = first + count - 1,
        .offset_bytes = offset,
        .size_bytes = std::min(saturating_sub(source.size(), offset), count * mbr::kSectorSize),
        .is_apfs = is_apfs,
    });
  }
  return partitions;
}

}  // namespace

std::string_view scheme_text(PartitionScheme scheme) {
  switch (scheme) {
    case PartitionScheme::Gpt: return "gpt";
    case PartitionScheme::Mbr: return "mbr";
    case PartitionScheme::RawApfs: return "raw-apfs";
    case PartitionScheme::Unknown: break;
  }
  return "unknown";
}

BlockResult<PartitionMap> scan_partitions(const BlockSource& source) {
  // The position of the header depends on the sector size, so both sizes are tried whatever the
  // source reports. An error from either attempt ends the scan instead of falling through to the
  // MBR.
  for (const uint32_t sector_size : {512U, 4096U}) {
    if (auto map = TRY(scan_gpt(source, sector_size))) return std::move(*map);
  }
  if (holds_container(source, 0)) return bare_container_map(source.size());

  std::vector<PartitionInfo> entries = TRY(read_mbr_entries(source));
  if (entries.empty())
    return PartitionMap{PartitionScheme::Unknown, source.sector_size(), std::nullopt, source.size(), {}};
  return PartitionMap{PartitionScheme::Mbr, mbr::kSectorSize, std::nullopt, source.size(), std::move(entries)};
}

bool is_apfs_type_guid(std::string_view text) { return equals_ignore_ascii_case(text, kApfsTypeGuid); }

}  // namespace brackwen
