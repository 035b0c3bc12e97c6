/*
 * Builds small disk images in memory, runs scan_partitions over them and checks the scheme, sector
 * size and partitions that come back. The layout cases go through scan, which expects success, so
 * a disk with no known layout has to give an Unknown map and not an error. GPT images come from
 * gpt_disk, and some are then altered with poke, while the MBR is written by hand. The cases with
 * an unreadable byte keep the MemorySource, set its bad_byte and look at the result themselves.
 */
#include "brackwen-block/gpt.h"
#include "support/image_builder/partition_maps.h"
#include "support/memory_source.h"
#include "support/results.h"

namespace brackwen::test {
namespace {

constexpr std::string_view kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

/// The first block of a container, as far as the scan looks.
Bytes container_start(size_t size = 8192) {
  Bytes bytes(size);
  // The APFS magic follows a 32-byte object header. All other bytes stay zero, so size must be at
  // least 36 and nothing but the magic marks this as a container.
  std::copy_n("NXSB", 4, bytes.begin() + 32);
  return bytes;
}

// The source is a temporary that dies at the end of this statement, so the returned map must own
// its names and labels.
PartitionMap scan(const Bytes& disk) { return must(scan_partitions(MemorySource(disk))); }

TEST(PartitionMap, ReadsAGptWithItsSlotsNamesAndLabels) {
  const Bytes disk = gpt_disk({
      {},
      {.content = Bytes(4096, 1), .name = u"  ", .type_guid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
      {.content = container_start(), .name = u"Macintosh HD", .type_guid = std::string(kBasicData)},
      {.content = Bytes(4096, 1), .name = u"\xD800x", .type_guid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},
  });
  const PartitionMap map = scan(disk);
  EXPECT_EQ(map.scheme, PartitionScheme::Gpt);
  EXPECT_EQ(map.sector_size, 512U);
  EXPECT_TRUE(map.disk_guid.has_value());
  EXPECT_EQ(map.total_size_bytes, disk.size());
  ASSERT_EQ(map.partitions.size(), 3U);

  // The index is the slot number counted from 1. Slot 0 is unused and yields no partition, yet the
  // next one still gets index 2, not 1.
  EXPECT_EQ(map.partitions[0].index, 2U);
  EXPECT_EQ(map.partitions[0].name, "Partition 2") << "a blank name";
  EXPECT_EQ(map.partitions[0].type_label, "EFI System Partition");
  EXPECT_FALSE(map.partitions[0].is_apfs);
  EXPECT_EQ(map.partitions[0].offset_bytes, kFirstPartitionOffset);
  EXPECT_EQ(map.partitions[0].offset_bytes, map.partitions[0].start_lba * 512);
  // end_lba is the last sector of the partition, not the one after it, hence the + 1: sectors 40
  // to 47 are 8 sectors, 4096 bytes.
  EXPECT_EQ(map.partitions[0].size_bytes, (map.partitions[0].end_lba - map.partitions[0].start_lba + 1) * 512);

  EXPECT_EQ(map.partitions[1].name, "Macintosh HD");
  EXPECT_TRUE(map.partitions[1].is_apfs) << "found by its content, whatever its type";
  EXPECT_EQ(map.partitions[1].type_label, "Apple APFS Container");
  // Finding APFS by content replaces the label but leaves the type GUID as the table has it.
  EXPECT_EQ(map.partitions[1].type_guid, kBasicData);
  EXPECT_EQ(map.partitions[1].unique_guid.size(), 36U);

  EXPECT_EQ(map.partitions[2].name, "\uFFFDx") << "an unpaired surrogate";
  EXPECT_EQ(map.partitions[2].type_label, "Linux Filesystem");
}

TEST(PartitionMap, FindsAGptWrittenForLargeSectors) {
  // The second argument is the sector size, which moves the header to byte 4096. The scan has to
  // find it there and then scale every LBA by 4096.
  const PartitionMap map = scan(gpt_disk({{.content = container_start()}}, 4096));
  EXPECT_EQ(map.scheme, PartitionScheme::Gpt);
  EXPECT_EQ(map.sector_size, 4096U);
  ASSERT_EQ(map.partitions.size(), 1U);
  EXPECT_TRUE(map.partitions[0].is_apfs);
  EXPECT_EQ(map.partitions[0].type_label, "Apple APFS Container");
  EXPECT_EQ(map.partitions[0].offset_bytes, map.partitions[0].start_lba * 4096);
}

TEST(PartitionMap, ABrokenGptHeaderFallsThroughToWhatElseIsThere) {
  // Byte offsets of three header fields on a disk with 512-byte sectors, where the GPT header
  // fills sector 1.
  constexpr size_t kHeaderSize = 512 + 12, kEntryCount = 512 + 80, kEntrySize = 512 + 84;
  const Bytes good = gpt_disk({{.content = container_start()}});
  // Header sizes just under the 92 bytes GPT defines and just over the 512-byte sector, then no
  // entries at all, then an entry one byte under the 128 GPT asks for and one of 1025.
  for (const auto& [offset, value] :
       {std::pair{kHeaderSize, 91}, {kHeaderSize, 513}, {kEntryCount, 0}, {kEntrySize, 127}, {kEntrySize, 1025}}) {
    // A fresh copy for each case keeps a single field wrong, so a failure points at that field.
    Bytes disk = good;
    poke(disk, offset, 4, value);
    const PartitionMap map = scan(disk);
    // Only the protective MBR is left, and that is no partition.
    EXPECT_EQ(map.scheme, PartitionScheme::Unknown) << offset << " " << value;
    EXPECT_TRUE(map.partitions.empty());
  }

  Bytes far = good;
  poke(far, 512 + 72, 8, good.size() / 512);  // The entry array would start at the end of the disk.
  EXPECT_EQ(scan(far).scheme, PartitionScheme::Unknown);

  Bytes empty = good;
  // The entry array starts in sector 2, byte 1024, and the one partition takes its first 128
  // bytes. Clearing them leaves a header that still counts as a GPT.
  std::fill(empty.begin() + 1024, empty.begin() + 1024 + 128, 0);
  const PartitionMap none = scan(empty);
  EXPECT_EQ(none.scheme, PartitionScheme::Gpt) << "a valid header with no used slot";
  EXPECT_TRUE(none.partitions.empty());
}

TEST(PartitionMap, ReadsAnMbrAndItsLabels) {
  Bytes disk(4 << 20);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  // The table starts at byte 446 with four entries of 16 bytes: type at +4, first sector at +8,
  // sector count at +12. Slot 3 therefore ends at byte 509, just before the signature.
  const auto entry = [&](size_t slot, uint8_t type, uint32_t first, uint32_t count) {
    disk[446 + 16 * slot + 4] = type;
    poke(disk, 446 + 16 * slot + 8, 4, first);
    poke(disk, 446 + 16 * slot + 12, 4, count);
  };
  entry(0, 0x0C, 2048, 2048);
  entry(1, 0xEE, 4096, 100);  // Protective: skipped.
  entry(2, 0x83, 6000, 0);    // Empty: skipped.
  // Runs past the end on purpose: the disk has 8192 sectors and this entry claims 6000 to 9999, so
  // 2192 sectors remain.
  entry(3, 0x07, 6000, 4000);
  const Bytes container = container_start(512);
  std::copy(container.begin(), container.end(), disk.begin() + 6000 * 512);

  const PartitionMap map = scan(disk);
  EXPECT_EQ(map.scheme, PartitionScheme::Mbr);
  EXPECT_EQ(map.sector_size, 512U);
  EXPECT_FALSE(map.disk_guid.has_value());
  ASSERT_EQ(map.partitions.size(), 2U);
  const PartitionInfo& fat = map.partitions[0];
  EXPECT_EQ(fat.index, 1U);
  EXPECT_EQ(fat.name, "MBR Partition 1");
  EXPECT_EQ(fat.type_guid, "MBR-0x0C");
  EXPECT_EQ(fat.type_label, "FAT32");
  EXPECT_EQ(fat.offset_bytes, 1048576U);
  EXPECT_EQ(fat.size_bytes, 1048576U);
  // 2048 + 2048 - 1: the end is inclusive here as well.
  EXPECT_EQ(fat.end_lba, 4095U);
  EXPECT_TRUE(fat.unique_guid.empty());

  const PartitionInfo& apfs = map.partitions[1];
  EXPECT_EQ(apfs.index, 4U);
  EXPECT_TRUE(apfs.is_apfs);
  EXPECT_EQ(apfs.type_label, "Apple APFS Container");
  EXPECT_EQ(apfs.size_bytes, disk.size() - 6000 * 512) << "cut at the end of the disk";
}

TEST(PartitionMap, TakesABareContainerWhole) {
  const Bytes disk = container_start(1 << 20);
  const PartitionMap map = scan(disk);
  EXPECT_EQ(map.scheme, PartitionScheme::RawApfs);
  // The image has no block size in it, since all but the magic is zero, so 4096 is the scan's own
  // choice. It gives the 256 blocks of 1 MiB below.
  EXPECT_EQ(map.sector_size, 4096U);
  ASSERT_EQ(map.partitions.size(), 1U);
  const PartitionInfo& whole = map.partitions[0];
  EXPECT_EQ(whole.index, 0U);
  EXPECT_EQ(whole.name, "APFS Container");
  EXPECT_EQ(whole.type_guid, kApfsTypeGuid);
  EXPECT_EQ(whole.type_label, "Apple APFS");
  EXPECT_EQ(whole.end_lba, 256U) << "the block count, not the last block";
  EXPECT_EQ(whole.size_bytes, disk.size());
  EXPECT_TRUE(whole.is_apfs);
}

TEST(PartitionMap, ASourceWithNothingKnownIsNoError) {
  for (const size_t size : {0, 100, 511, 4096}) {
    const PartitionMap map = scan(Bytes(size));
    EXPECT_EQ(map.scheme, PartitionScheme::Unknown) << size;
    EXPECT_EQ(map.sector_size, 512U) << "the source's own";
    EXPECT_TRUE(map.partitions.empty());
  }
}

TEST(PartitionMap, AnUnreadableTableIsAnError) {
  // The header in sector 1 can be read, so the scan has already settled on GPT when the array
  // fails. It must then report the error and not fall through to another scheme.
  MemorySource source(gpt_disk({{.content = container_start()}}));
  source.bad_byte = 1024;  // The entry array.
  EXPECT_EQ(scan_partitions(source).error().kind(), BlockError::Kind::Io);
}

TEST(PartitionMap, AnUnreadableProbeSectorIsNoMap) {
  // Each byte lies in a sector where a GPT header could start, with 512-byte or 4096-byte sectors.
  // Failing to read there rules out that GPT, and the container at byte 0 is still found.
  for (const uint64_t bad_byte : {512, 4096 + 8}) {
    MemorySource source(container_start(1 << 20));
    source.bad_byte = bad_byte;
    const auto map = scan_partitions(source);
    ASSERT_TRUE(map) << bad_byte << ": " << map.error().message();
    EXPECT_EQ(map->scheme, PartitionScheme::RawApfs) << bad_byte;
  }
}

TEST(PartitionMap, KnowsTheApfsTypeInAnyCase) {
  EXPECT_TRUE(is_apfs_type_guid("7C3457EF-0000-11AA-AA11-00306543ECAC"));
  EXPECT_TRUE(is_apfs_type_guid("7c3457ef-0000-11aa-aa11-00306543ecac"));
  EXPECT_TRUE(is_apfs_type_guid("7C3457eF-0000-11Aa-AA11-00306543ECAC"));
  // Near misses: a different last digit, an underscore in place of a hyphen, and one character too
  // few.
  EXPECT_FALSE(is_apfs_type_guid("7C3457EF-0000-11AA-AA11-00306543ECAD"));
  EXPECT_FALSE(is_apfs_type_guid("7C3457EF_0000-11AA-AA11-00306543ECAC"));
  EXPECT_FALSE(is_apfs_type_guid("7C3457EF-0000-11AA-AA11-00306543ECA"));
}

}  // namespace
}  // namespace brackwen::test
