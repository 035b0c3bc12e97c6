/*
 * Checks the layers that disk bytes are read through: FileReader on a file or device, CachedSource
 * keeping 4096-byte blocks of an inner source, PartitionSource as a window on one, and open_source
 * choosing a reader by content. Expected bytes come from counting_bytes and slice, so a read from
 * the wrong place shows as a mismatch. The cache tests compare the inner MemorySource's reads
 * counter before and after a call to tell a hit from a miss, and set bad_byte to make a read fail
 * and kMaxU64 to make it work again. Because the cache remembers both blocks and failures, the
 * order of reads within a test matters.
 */
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <thread>

#include "brackwen-block/cached_source.h"
#include "brackwen-block/file_reader.h"
#include "brackwen-block/open_source.h"
#include "brackwen-block/partition_source.h"
#include "support/host_files.h"
#include "support/image_builder/bytes.h"
#include "support/loop_device.h"
#include "support/memory_source.h"
#include "support/results.h"

namespace brackwen::test {
namespace {

Bytes counting_bytes(size_t size) {
  Bytes bytes(size);
  // i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks equal. The i / 251
  // term shifts them apart: byte 0 is 0, byte 4096 is 16.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

Bytes slice(const Bytes& bytes, size_t offset, size_t length) {
  // Does no bounds check, so offset + length must not exceed the size of bytes.
  return {bytes.begin() + static_cast<ptrdiff_t>(offset), bytes.begin() + static_cast<ptrdiff_t>(offset + length)};
}

TEST(FileReader, ReadsExactlyTheFileAndRefusesWhatLiesBeyond) {
  const TempFolder folder;
  const Bytes content = counting_bytes(10'000);
  save_bytes(folder / "disk.img", content);
  const auto reader = must(FileReader::open(folder / "disk.img"));
  // The size is the exact byte count, not rounded to whole sectors: 10,000 is no multiple of 512.
  EXPECT_EQ(reader->size(), 10'000U);
  EXPECT_EQ(reader->sector_size(), 512U);
  EXPECT_EQ(reader->kind_name(), "raw");

  EXPECT_EQ(must(reader->read_vec(9'990, 10)), slice(content, 9'990, 10));
  EXPECT_TRUE(reader->read_vec(1'000'000, 0).has_value()) << "an empty read is never out of bounds";
  EXPECT_EQ(error_of(reader->read_vec(9'990, 11)), "Read out of bounds: offset 9990 + len 11 exceeds media size 10000");
  // offset + len wraps to 0 here, so a bounds check that simply compares the sum with the size
  // would let it through.
  EXPECT_EQ(error_of(reader->read_vec(kMaxU64, 1)),
            "Read out of bounds: offset 18446744073709551615 + len 1 exceeds media size 10000");

  // Another program cuts the file short after we opened it.
  std::filesystem::resize_file(folder / "disk.img", 6'000);
  // The size is still the one noted at opening, so the read passes the bounds check, gets the 1000
  // bytes up to 6000 and then meets the end of the file. The error names the part that is missing,
  // not the whole request.
  EXPECT_EQ(error_of(reader->read_vec(5'000, 2'000)),
            "Read out of bounds: offset 6000 + len 1000 exceeds media size 10000");
  EXPECT_EQ(must(reader->read_vec(0, 16)), slice(content, 0, 16)) << "a failed read leaves the reader usable";
}

TEST(FileReader, RefusesWhatIsNoFileOrDevice) {
  const TempFolder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");
  // Each must fail at once: a FIFO that nobody writes to would otherwise block forever.
  for (const char* name : {"fifo", "folder", "missing"}) {
    const auto reader = FileReader::open(folder / name);
    ASSERT_FALSE(reader) << name;
    EXPECT_EQ(reader.error().kind(), BlockError::Kind::Io) << name;
    EXPECT_THAT(reader.error().message(), testing::StartsWith("I/O error: ")) << name;
    // The message ends with the system's error number in parentheses, as in "Input/output error
    // (5)".
    EXPECT_THAT(reader.error().message(), testing::MatchesRegex(R"(.* \([0-9]+\)$)")) << name;
  }
}

TEST(FileReader, APermissionProblemSaysWhatToDo) {
  const TempFolder folder;
  save_bytes(folder / "disk.img", counting_bytes(512));
  // Root can open a file without any permission bits, so the refusal shows only for another user.
  // Being declared after folder, this object is destroyed before it.
  const OrdinaryUser user(folder.path());
  std::filesystem::permissions(folder / "disk.img", std::filesystem::perms::none);
  const auto reader = FileReader::open(folder / "disk.img");
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().kind(), BlockError::Kind::PermissionDenied);
  EXPECT_EQ(reader.error().message(),
            fmt::format("Permission denied opening '{}'. {}", (folder / "disk.img").string(), kDiskPermissionHint));
}

TEST(FileReader, ALoopDeviceReadsAsItsImageAlsoOffItsSectors) {
  const TempFolder folder;
  const Bytes content = counting_bytes(1 << 20);
  save_bytes(folder / "disk.img", content);
  const auto device = LoopDevice::attach(folder / "disk.img", 4096);
  if (!device) GTEST_SKIP() << "no loop device can be made here";

  const auto source = must(open_source(device->path()));
  EXPECT_EQ(source->kind_name(), "block-device");
  EXPECT_EQ(source->size(), content.size());
  EXPECT_EQ(source->sector_size(), 4096U);
  // In turn: inside one sector, exactly one sector, from the middle of sector 0 into sector 18,
  // and the last five bytes. All but the second start or end off a 4096-byte boundary, which the
  // reader must hide from its caller.
  for (const auto& [offset, length] : {std::pair{10, 100}, {8192, 4096}, {4000, 70'000}, {(1 << 20) - 5, 5}}) {
    EXPECT_EQ(must(source->read_vec(offset, length)), slice(content, offset, length)) << offset;
  }
}

TEST(CachedSource, ServesEachByteAsTheInnerSourceHasIt) {
  // Blocks 0 and 1 are full and block 2 holds the remaining 1808 bytes.
  const Bytes content = counting_bytes(10'000);
  const auto inner = std::make_shared<MemorySource>(content);
  const CachedSource cached(inner);

  EXPECT_EQ(must(cached.read_vec(4090, 10)), slice(content, 4090, 10)) << "crosses blocks 0 and 1";
  EXPECT_EQ(must(cached.read_vec(9'990, 10)), slice(content, 9'990, 10)) << "the last block is short";
  const size_t reads = inner->reads;
  EXPECT_EQ(must(cached.read_vec(4095, 2)), slice(content, 4095, 2));
  EXPECT_EQ(inner->reads, reads) << "both blocks come from the cache";

  EXPECT_EQ(error_of(cached.read_vec(9'990, 11)), "Read out of bounds: offset 9990 + len 11 exceeds media size 10000");
  // Even an empty read must start within the source here, while FileReader accepts one at any
  // offset.
  EXPECT_EQ(error_of(cached.read_vec(20'000, 0)), "Read out of bounds: offset 20000 + len 0 exceeds media size 10000");
  EXPECT_EQ(inner->reads, reads) << "a read out of bounds never reaches the inner source";
}

TEST(CachedSource, APassingReadServesWhatItHoldsAndKeepsNothingNew) {
  const Bytes content = counting_bytes(10'000);
  const auto inner = std::make_shared<MemorySource>(content);
  const CachedSource cached(inner);
  ASSERT_TRUE(cached.read_vec(4096, 1));  // Block 1 is kept.

  const size_t reads = inner->reads;
  EXPECT_EQ(must(cached.read_vec_passing(4096, 4096)), slice(content, 4096, 4096));
  EXPECT_EQ(inner->reads, reads) << "block 1 comes from the cache";
  // One inner read each. The first takes 6 bytes of block 0 from the inner source and 4 bytes of
  // block 1 from the cache. The second asks for block 0 again and has to fetch it again, because
  // the first did not keep it.
  for (const auto& [offset, length] : {std::pair(4090, 10), std::pair(0, 4096), std::pair(9'990, 10)})
    EXPECT_EQ(must(cached.read_vec_passing(offset, length)), slice(content, offset, length)) << offset;
  EXPECT_EQ(inner->reads, reads + 3) << "blocks 0 and 2 come from the inner source";
  // An ordinary read of block 0 still goes to the inner source, which it would not do had a
  // passing read stored the block.
  ASSERT_TRUE(cached.read_vec(0, 1));
  EXPECT_EQ(inner->reads, reads + 4) << "and were not kept";
  EXPECT_EQ(error_of(cached.read_vec_passing(9'990, 11)),
            "Read out of bounds: offset 9990 + len 11 exceeds media size 10000");

  const auto part = must(PartitionSource::create(std::make_shared<CachedSource>(inner), 4096, 4096));
  // Offset 100 in a window that starts at 4096 is byte 4196 of the content.
  EXPECT_EQ(must(part->read_vec_passing(100, 200)), slice(content, 4196, 200)) << "a part passes it on";
}

TEST(CachedSource, LongReadsPassBy) {
  const Bytes content = counting_bytes(1 << 20);
  const auto inner = std::make_shared<MemorySource>(content);
  const CachedSource cached(inner);

  // One byte over the limit is enough to go around the cache.
  ASSERT_TRUE(cached.read_vec(0, CachedSource::kMaxCachedRead + 1));
  const size_t reads = inner->reads;
  ASSERT_TRUE(cached.read_vec(0, 1));
  EXPECT_EQ(inner->reads, reads + 1) << "the long read filled nothing";
}

TEST(CachedSource, ABlockThatFailedStaysFailedForTheLifeOfTheSource) {
  const Bytes content = counting_bytes(1 << 20);
  const auto inner = std::make_shared<MemorySource>(content);
  const CachedSource cached(inner);
  inner->bad_byte = 300'000;  // In block 73.
  // Starts at 299,000, in block 72, and runs into block 73, which covers 299,008 to 303,103. Only
  // block 73 may be remembered as failed, as the reads of its neighbours show further down.
  const std::string error = error_of(cached.read_vec(299'000, 2'000));
  EXPECT_EQ(error, "I/O error: Input/output error (5)");

  // The sector works again, but what failed is not read again: failing sooner is all that remembering may do.
  inner->bad_byte = kMaxU64;
  const size_t reads = inner->reads;
  EXPECT_EQ(error_of(cached.read_vec(300'000, 1)), error);
  EXPECT_EQ(error_of(cached.read_vec_passing(73 * 4096, 4096)), error);
  EXPECT_EQ(error_of(cached.read_vec(0, 400'000)), error) << "a long read over it";
  // None of the three reads above reached the inner source, not even the long one, whose other
  // blocks could be read.
  EXPECT_EQ(inner->reads, reads);
  EXPECT_EQ(must(cached.read_vec(72 * 4096, 4096)), slice(content, 72 * 4096, 4096)) << "its neighbours read";
  EXPECT_EQ(must(cached.read_vec_passing(74 * 4096, 10)), slice(content, 74 * 4096, 10));
  // Failures are held by each CachedSource, not by the inner source, so a new one over the same
  // inner starts without them.
  EXPECT_EQ(must(CachedSource(inner).read_vec(299'000, 2'000)), slice(content, 299'000, 2'000))
      << "a source opened again tries again";

  // A failed passing read is remembered too, and a range that only ends before a failed block is not failed.
  inner->bad_byte = 500'000;
  EXPECT_EQ(error_of(cached.read_vec_passing(499'000, 2'000)), error);
  inner->bad_byte = kMaxU64;
  EXPECT_EQ(error_of(cached.read_vec(500'000, 1)), error);
  // Ends at 299,008, the first byte of block 73, so the last byte read is still in block 72.
  // Rounding the end up by one block would make this fail.
  EXPECT_EQ(must(cached.read_vec(298'000, 1'008)), slice(content, 298'000, 1'008));

  // A long read that fails finds the block, which then fails alone.
  inner->bad_byte = 700'000;
  // Byte 700,000 lies in block 170, which starts at 696,320. The long read covers dozens of
  // blocks, and remembering them all as failed would lose good data.
  EXPECT_EQ(error_of(cached.read_vec(600'000, 300'000)), error);
  inner->bad_byte = kMaxU64;
  const size_t before = inner->reads;
  EXPECT_EQ(error_of(cached.read_vec(700'000, 1)), error);
  EXPECT_EQ(inner->reads, before);
  // Ends at 696,000, which is 320 bytes short of the failed block.
  EXPECT_EQ(must(cached.read_vec(600'000, 96'000)), slice(content, 600'000, 96'000)) << "a long read before it";
}

TEST(CachedSource, RemembersABoundedNumberOfFailedBlocks) {
  // One block more than can be remembered, so that the last failure finds no room.
  const size_t blocks = CachedSource::kMaxFailedBlocks + 1;
  const Bytes content = counting_bytes(blocks * 4096);
  const auto inner = std::make_shared<MemorySource>(content);
  const CachedSource cached(inner);
  for (uint64_t block = 0; block < blocks; ++block) {
    // Moving the bad byte along makes each block fail once, at its first byte.
    inner->bad_byte = block * 4096;
    ASSERT_FALSE(cached.read_vec(block * 4096, 1)) << block;
  }
  inner->bad_byte = kMaxU64;
  const size_t reads = inner->reads;
  // All but the last block still fail without an inner read. A full memory turns the new failure
  // away and keeps the older ones, so the last block is simply tried again.
  for (uint64_t block = 0; block + 1 < blocks; ++block) ASSERT_FALSE(cached.read_vec(block * 4096, 1)) << block;
  EXPECT_EQ(inner->reads, reads);
  EXPECT_EQ(must(cached.read_vec((blocks - 1) * 4096, 1)), slice(content, (blocks - 1) * 4096, 1))
      << "the one past the bound is read again";
}

TEST(CachedSource, EvictsTheLeastRecentlyUsedBlock) {
  const auto inner = std::make_shared<MemorySource>(counting_bytes((CachedSource::kCapacity + 1) * 4096));
  const CachedSource cached(inner);
  for (uint64_t block = 0; block < CachedSource::kCapacity; ++block) ASSERT_TRUE(cached.read_vec(block * 4096, 1));
  ASSERT_TRUE(cached.read_vec(0, 1));  // Block 0 is now the most recent, block 1 the least.
  // One block more than the cache holds, so this read pushes out block 1.
  ASSERT_TRUE(cached.read_vec(CachedSource::kCapacity * 4096, 1));

  size_t reads = inner->reads;
  // Block 0 has to be checked first: reading block 1 brings it back in and pushes out another
  // block.
  ASSERT_TRUE(cached.read_vec(0, 1));
  EXPECT_EQ(inner->reads, reads) << "block 0 stayed";
  ASSERT_TRUE(cached.read_vec(4096, 1));
  EXPECT_EQ(inner->reads, reads + 1) << "block 1 went";
}

TEST(CachedSource, ManyReadersAtOnceGetTheRightBytes) {
  const Bytes content = counting_bytes(3 << 20);  // More than the cache holds, so that blocks come and go.
  const CachedSource cached(std::make_shared<MemorySource>(content));
  // Threads only count their mismatches, and the count is checked once all have joined. It is
  // atomic because they add to it at the same time.
  std::atomic<size_t> wrong = 0;
  std::vector<std::thread> readers;
  for (unsigned seed = 0; seed < 8; ++seed) {
    readers.emplace_back([&, seed] {
      // A seed for each thread makes its offsets and lengths the same in every run, though the way
      // the threads interleave still varies.
      std::mt19937_64 random(seed);
      for (int i = 0; i < 3000; ++i) {
        const size_t length = 1 + random() % 20'000;
        // length is at least 1 and far smaller than the content, so the modulus is not zero and
        // offset + length stays below the size. No read here may fail for being out of bounds.
        const size_t offset = random() % (content.size() - length);
        const auto bytes = cached.read_vec(offset, length);
        if (!bytes || *bytes != slice(content, offset, length)) ++wrong;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong, 0U);
}

TEST(CachedSource, ManyReadersAtOnceFailOnlyTheReadsThatTouchAFailedBlock) {
  const Bytes content = counting_bytes(1 << 20);
  const auto inner = std::make_shared<MemorySource>(content);
  // Set before the threads start and left alone afterwards, since they all read it without a lock.
  inner->bad_byte = 500'000;
  const uint64_t bad_block = inner->bad_byte / 4096;
  const CachedSource cached(inner);
  std::atomic<size_t> wrong = 0;
  std::vector<std::thread> readers;
  for (unsigned seed = 0; seed < 8; ++seed) {
    readers.emplace_back([&, seed] {
      std::mt19937_64 random(seed);
      for (int i = 0; i < 2000; ++i) {
        const size_t length = 1 + random() % 100'000;
        const size_t offset = random() % (content.size() - length);
        // A read beside the bad byte in its block fails once the block is remembered, and succeeds before.
        const bool holds_bad_byte = offset <= inner->bad_byte && inner->bad_byte < offset + length;
        // Compares whole blocks, using the last byte of the range and not its end. With block 122
        // at 499,712 to 503,807, a read of 100 bytes at 499,712 touches it without holding byte
        // 500,000.
        const bool touches = offset / 4096 <= bad_block && bad_block <= (offset + length - 1) / 4096;
        const auto bytes =
            random() % 2 == 0 ? cached.read_vec(offset, length) : cached.read_vec_passing(offset, length);
        // A success is wrong if the range holds the bad byte or the bytes differ; a failure is
        // wrong if the range stays clear of the bad block. A read that touches the block but not
        // the byte may go either way, as that depends on which thread came first.
        if (bytes ? holds_bad_byte || *bytes != slice(content, offset, length) : !touches) ++wrong;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong, 0U);
}

TEST(PartitionSource, IsAWindowThatMustFitItsSource) {
  const Bytes content = counting_bytes(10'000);
  const auto inner = std::make_shared<MemorySource>(content);
  const auto window = must(PartitionSource::create(inner, 4'000, 6'000));
  EXPECT_EQ(window->size(), 6'000U);
  EXPECT_EQ(must(window->read_vec(5'990, 10)), slice(content, 9'990, 10));
  // The error speaks in the window's own terms, offset 5990 of 6000, not in those of the source,
  // where the read would start at 9990.
  EXPECT_EQ(error_of(window->read_vec(5'990, 11)), "Read out of bounds: offset 5990 + len 11 exceeds media size 6000");
  EXPECT_EQ(error_of(window->read_vec(6'001, 0)), "Read out of bounds: offset 6001 + len 0 exceeds media size 6000");

  EXPECT_EQ(error_of(PartitionSource::create(inner, 4'000, 6'001)),
            "Read out of bounds: offset 4000 + len 6001 exceeds media size 10000");
  // The sum wraps to 1 here, so the check on creation must not trust offset + length either.
  EXPECT_EQ(error_of(PartitionSource::create(inner, kMaxU64, 2)),
            "Read out of bounds: offset 18446744073709551615 + len 2 exceeds media size 10000");
  // An empty window right at the end still fits.
  EXPECT_TRUE(PartitionSource::create(inner, 10'000, 0));
}

TEST(OpenSource, TellsTheKindOfSourceByItsContentNotItsName) {
  const TempFolder folder;
  save_bytes(folder / "image.dmg", counting_bytes(511));
  Bytes koly(4096);
  // A UDIF image has its trailer in the last 512 bytes. With the magic there and zeros for the
  // rest, the file is recognised as UDIF and then fails on its plist bounds.
  std::copy_n("koly", 4, koly.end() - 512);
  save_bytes(folder / "broken.img", koly);
  std::filesystem::create_directories(folder / "no-bands.sparsebundle");
  write_text(folder / "no-bands.sparsebundle/Info.plist", "{}");

  // The file is one byte shorter than such a trailer, so it is read raw in spite of its .dmg name.
  EXPECT_EQ(must(open_source(folder / "image.dmg"))->kind_name(), "raw") << "too small to be probed";
  EXPECT_EQ(error_of(open_source(folder / "broken.img")), "Invalid disk image format: Invalid UDIF XML plist bounds")
      << "a broken image is not read raw";
  // FileReader refuses folders, which is where the Io error comes from.
  EXPECT_EQ(open_source(folder / "no-bands.sparsebundle").error().kind(), BlockError::Kind::Io)
      << "a folder without bands is opened as a file";
}

}  // namespace
}  // namespace brackwen::test
