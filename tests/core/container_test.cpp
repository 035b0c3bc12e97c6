/*
 * Opens containers from built images and checks which checkpoint is chosen, how damage and cut-off
 * sources are reported, what the summary says, and how a container is found inside disk wrappers
 * and partitions. The layout that the builder records tells a test which block to harm and which
 * numbers to expect, so damage goes into the image's bytes before they are opened. In the
 * checkpoint tests, the text of /state shows which checkpoint was really read, apart from what the
 * checkpoint list claims. Expected failures go through error_of, and every other result is
 * unwrapped by must.
 */
#include <thread>

#include "brackwen-core/container/raw_source.h"
#include "brackwen-core/text_forms.h"
#include "core/built_images.h"
#include "support/host_files.h"
#include "support/sample_images.h"

namespace brackwen::test {
namespace {

// Opens a fresh view of the volume for every call, so nothing carries over from one read to the
// next. The volume is named by its index, counted from 0.
std::string content_of(const Container& container, const std::string& path, uint64_t volume = 0) {
  return text_of(must(must(container.open_volume(volume)).read_file(path)));
}

/// Three checkpoints in which /state says which one it is.
ImageBuilder three_checkpoints(const ContainerOptions& options = {}) {
  ImageBuilder builder(options);
  // The same volume is written to across the checkpoint() calls: writing /state again replaces its
  // text for the checkpoints that follow and leaves the earlier ones as they were.
  VolumeBuilder& volume = builder.volume("Data");
  volume.file("/state", "first");
  builder.checkpoint();
  volume.file("/state", "second");
  builder.checkpoint();
  volume.file("/state", "third");
  // Only two checkpoints are closed here. The third state becomes the newest one when the caller
  // builds the image, so image.layout describes "third" and older_checkpoints.back() describes
  // "second".
  return builder;
}

TEST(Checkpoints, TheNewestValidOneIsOpened) {
  // The outcome must not depend on where the ring starts or on block 0 being up to date, so the
  // same expectations run over all three layouts.
  for (const ContainerOptions& options :
       {ContainerOptions{}, ContainerOptions{.ring_start = 5}, ContainerOptions{.stale_block_zero = true}}) {
    const Image image = three_checkpoints(options).build();
    const auto container = open_container(image.bytes);
    EXPECT_EQ(content_of(*container, "/state"), "third");

    const std::vector<CheckpointInfo>& checkpoints = container->checkpoints();
    // Three states give four entries: one superblock for each in the ring, and the copy in block
    // 0.
    ASSERT_EQ(checkpoints.size(), 4U);
    EXPECT_EQ(checkpoints[0].xid, image.layout.xid);
    // The order is newest first. Equal neighbours still count as sorted under a strict comparison,
    // which matters because block 0 shares its xid with a checkpoint of the ring.
    EXPECT_TRUE(std::is_sorted(checkpoints.begin(), checkpoints.end(),
                               [](const auto& a, const auto& b) { return a.xid > b.xid; }));
    EXPECT_EQ(std::count_if(checkpoints.begin(), checkpoints.end(), [](const auto& c) { return c.is_in_use; }), 1);
    // Block 0 copies a checkpoint of the ring: with the same xid, the copy in the ring is the one chosen.
    for (const CheckpointInfo& checkpoint : checkpoints) {
      EXPECT_EQ(checkpoint.is_in_use, checkpoint.block_paddr == image.layout.superblock) << checkpoint.block_paddr;
      // With nothing damaged, the newest checkpoint and the one in use are the same. The tests
      // below pull the two flags apart.
      EXPECT_EQ(checkpoint.is_newest, checkpoint.is_in_use) << checkpoint.block_paddr;
      EXPECT_TRUE(checkpoint.checksum_valid);
    }
    EXPECT_EQ(container->summary().latest_xid, image.layout.xid);
    EXPECT_THAT(container->warnings(), testing::IsEmpty());
  }
}

TEST(Checkpoints, DamagedSuperblocksAreListedAndPassedOver) {
  Image image = three_checkpoints().build();
  // Block 0 copies the newest superblock, so both have to be damaged. With either one intact, the
  // newest transaction would still have a valid superblock.
  image.corrupt(0).corrupt(image.layout.superblock);
  const auto container = open_container(image.bytes);
  EXPECT_EQ(content_of(*container, "/state"), "second");

  const std::vector<CheckpointInfo>& checkpoints = container->checkpoints();
  ASSERT_EQ(checkpoints.size(), 4U);
  // Superblocks that fail their checksum stay in the list, marked as invalid, so the count above
  // is still four.
  EXPECT_EQ(std::count_if(checkpoints.begin(), checkpoints.end(), [](const auto& c) { return !c.checksum_valid; }), 2);
  const auto latest = std::find_if(checkpoints.begin(), checkpoints.end(), [](const auto& c) { return c.is_in_use; });
  EXPECT_EQ(latest->block_paddr, image.layout.older_checkpoints.back().superblock);
  EXPECT_TRUE(latest->is_newest) << "a copy that fails its checksum is no newer checkpoint";
  EXPECT_THAT(container->warnings(), testing::IsEmpty());

  const IntegrityCheck check = container->verify_integrity().checks.at(0);
  // This is a warning and no failure, because what is shown is still the newest checkpoint with a
  // valid superblock. The next test reaches "fail" by showing one that is not.
  EXPECT_EQ(check.status, "warn");
  EXPECT_EQ(check.message, fmt::format("Latest valid XID {} across 4 checkpoint(s) (2 failed checksum)", latest->xid));
}

TEST(Checkpoints, OneWhoseOwnObjectsCannotBeReadGivesWayToAnOlderOne) {
  const Image built = three_checkpoints().build();
  const CheckpointLayout& older = built.layout.older_checkpoints.back();
  const uint64_t block_size = built.layout.block_size;
  struct Case {
    std::string_view what;
    // A block number, not a byte offset: the unreadable cases multiply it by the block size.
    uint64_t block;
    bool unreadable;  ///< An I/O error rather than a checksum that fails.
  };
  for (const auto& [what, block, unreadable] : {
           // Each case leaves the newest superblock valid and harms an object that it leads to.
           // The checksum of the superblock alone therefore cannot rule this checkpoint out; its
           // objects have to be read.
           Case{"volume superblock", built.layout.volumes[0].superblock, false},
           Case{"volume superblock", built.layout.volumes[0].superblock, true},
           Case{"container object map", built.layout.object_map.block, false},
           Case{"container object map", built.layout.object_map.tree.root().block, true},
       }) {
    SCOPED_TRACE(fmt::format("{}, {}", what, unreadable ? "unreadable" : "corrupt"));
    // A new copy for each case, so that damage does not add up from one case to the next.
    Image image = built;
    if (!unreadable) image.corrupt(block);
    const auto source = memory_source(image.bytes);
    // Set before the container is opened, as opening already reads the block. The offset lands
    // inside it: block 10 of 4096 bytes gives 41060, between 40960 and 45055.
    if (unreadable) source->bad_byte = block * block_size + 100;
    const auto container = must(Container::open(source));

    EXPECT_EQ(content_of(*container, "/state"), "second");
    EXPECT_EQ(container->summary().latest_xid, older.xid);
    for (const CheckpointInfo& checkpoint : container->checkpoints()) {
      EXPECT_EQ(checkpoint.is_in_use, checkpoint.block_paddr == older.superblock) << checkpoint.block_paddr;
      // The newest flag stays on the checkpoint that could not be read, while the one in use is
      // older. Block 0 holds the same transaction as the newest and must still not carry the flag.
      EXPECT_EQ(checkpoint.is_newest, checkpoint.block_paddr == built.layout.superblock) << checkpoint.block_paddr;
    }
    EXPECT_THAT(container->warnings(),
                testing::ElementsAre(fmt::format("Showing transaction {}, an older checkpoint: the newest, transaction "
                                                 "{}, could not be read whole",
                                                 older.xid, built.layout.xid)));
    const IntegrityReport report = container->verify_integrity();
    EXPECT_FALSE(report.healthy);
    EXPECT_EQ(report.checks.at(0).status, "fail");
    EXPECT_THAT(report.checks.at(0).message,
                testing::StartsWith(fmt::format("Showing XID {}, an older checkpoint: the newest valid, XID {}, could "
                                                "not be read whole",
                                                older.xid, built.layout.xid)));
  }
}

TEST(Checkpoints, ASourceShorterThanItsContainerIsNamedCutShort) {
  const Image built = three_checkpoints().build();
  const uint64_t whole = built.bytes.size();
  // The messages below expect the container's size to equal the length of the built bytes. If the
  // builder ever wrote more or less than its block count says, they would fail for the wrong
  // reason.
  ASSERT_EQ(whole, built.layout.block_count * built.layout.block_size);
  const auto cut_short = [&](uint64_t kept) {
    return fmt::format(
        "The source is cut short: it holds {} bytes of a container of {} bytes, and what lay past its "
        "end is missing",
        kept, whole);
  };
  // Carvings of the first blocks are common and read whole, so a short source is named, not refused.
  for (const uint64_t kept : {whole - 1, whole - 4096}) {
    // One missing byte is enough for the warning, and a whole missing block still leaves all that
    // /state needs.
    const auto container =
        open_container(Bytes(built.bytes.begin(), built.bytes.begin() + static_cast<ptrdiff_t>(kept)));
    EXPECT_THAT(container->warnings(), testing::ElementsAre(cut_short(kept))) << kept;
    EXPECT_EQ(content_of(*container, "/state"), "third");
  }
  // The uncut image is the counterpart: it must give no warning at all.
  EXPECT_THAT(open_container(built.bytes)->warnings(), testing::IsEmpty());
}

// Refused rather than opened empty: with no object map in reach, not one volume can be found, and the person is told
// what to fetch again instead of where a read fell off the end.
TEST(Checkpoints, ASourceTooShortForAnyCheckpointFailsAsCutShortWithBothSizes) {
  const Image built = three_checkpoints().build();
  const uint64_t whole = built.bytes.size();
  const uint64_t block_size = built.layout.block_size;
  // The lowest block that holds any checkpoint's object map. Keeping first_map * block_size bytes
  // keeps blocks 0 to first_map - 1: with a map at block 20, that is 81920 bytes and no map.
  uint64_t first_map = built.layout.object_map.block;
  for (const CheckpointLayout& older : built.layout.older_checkpoints)
    first_map = std::min(first_map, older.object_map.block);
  // Returns the result of opening without unwrapping it, since each call is expected to fail. The
  // image is a parameter so that the damaged one can be cut as well.
  const auto cut = [&](const Image& image, uint64_t kept) {
    return Container::open(
        memory_source(Bytes(image.bytes.begin(), image.bytes.begin() + static_cast<ptrdiff_t>(kept))));
  };

  // Less than block 0, block 0 alone, everything before the first object map.
  for (const uint64_t kept : {uint64_t{1500}, block_size, first_map * block_size}) {
    // At 1500 bytes block 0 itself is incomplete and its checksum cannot be computed, yet the
    // message must still give the full size that its first bytes declare.
    EXPECT_EQ(error_of(cut(built, kept)),
              fmt::format("The source is cut short: it holds {} bytes of a container of {} bytes, too few to read "
                          "any of its checkpoints",
                          kept, whole))
        << kept;
  }
  // A block 0 that fails its checksum says nothing to be believed about the container's size.
  Image damaged = built;
  damaged.corrupt(0);
  // The length is the same as in the last case above, so only the failed checksum of block 0 makes
  // the message differ.
  EXPECT_THAT(error_of(cut(damaged, first_map * block_size)), testing::Not(testing::HasSubstr("cut short")));
}

TEST(SampleImages, ACarvingThatLosesTheNewestCheckpointSaysBoth) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  const std::string disk = read_text(sample_folder() / "bare.img");
  // The cut keeps transaction 2 whole but not transaction 4. The shorter cut at the end of this
  // test leaves neither readable.
  const auto container = open_container(Bytes(disk.begin(), disk.begin() + 422'618));
  // The order is checked too: the missing end comes first, then its consequence for the checkpoint
  // shown.
  EXPECT_THAT(container->warnings(),
              testing::ElementsAre("The source is cut short: it holds 422618 bytes of a container of 4153344 bytes, "
                                   "and what lay past its end is missing",
                                   "Showing transaction 2, an older checkpoint: the newest, transaction 4, could not "
                                   "be read whole"));
  const auto in_use = std::find_if(container->checkpoints().begin(), container->checkpoints().end(),
                                   [](const CheckpointInfo& c) { return c.is_in_use; });
  ASSERT_NE(in_use, container->checkpoints().end());
  EXPECT_EQ(std::tie(in_use->xid, in_use->is_newest), std::tuple(2, false));

  EXPECT_EQ(error_of(Container::open(memory_source(Bytes(disk.begin(), disk.begin() + 300'000)))),
            "The source is cut short: it holds 300000 bytes of a container of 4153344 bytes, too few to read any of "
            "its checkpoints");
}

TEST(Checkpoints, WithoutAValidSuperblockNothingOpens) {
  Image image = three_checkpoints().build();
  for (const CheckpointLayout& checkpoint : image.layout.older_checkpoints) image.corrupt(checkpoint.superblock);
  // Together with the older two, these make all four superblocks invalid, so there is nothing left
  // to fall back on.
  image.corrupt(image.layout.superblock).corrupt(0);
  EXPECT_EQ(error_of(Container::open(memory_source(image.bytes))),
            "Invalid APFS structure: No APFS container superblock passed Fletcher-64 checksum verification");

  // A thousand zero bytes hold no superblock, so no container size is known and the source cannot
  // be called cut short.
  EXPECT_EQ(error_of(Container::open(memory_source(Bytes(1000)))),
            "Invalid APFS structure: Block 0 does not contain an APFS Container Superblock (NXSB)");
  Image tiny_blocks = three_checkpoints().build();
  // Writes 2048 into the four bytes at offset 36 of block 0, where the block size is held. It is a
  // power of two and is refused all the same.
  tiny_blocks.patch(0, 36, 4, 2048);
  EXPECT_EQ(error_of(Container::open(memory_source(tiny_blocks.bytes))),
            "Invalid APFS structure: Invalid APFS block size: 2048");
}

TEST(Checkpoints, AnAreaThatIsNoRunOfBlocksIsNotScanned) {
  Image image = three_checkpoints().build();
  const uint64_t blocks = peek(image.block(0), 104, 4);
  // Sets the top bit and keeps the rest of the count: 8 becomes 0x80000008. Read as a plain
  // number, that would be a huge area to scan.
  image.patch(0, 104, 4, blocks | 0x8000'0000);
  const auto container = open_container(image.bytes);
  // Block 0 is the only superblock left to list when the ring is not scanned.
  EXPECT_EQ(container->checkpoints().size(), 1U);
  // Free space that cannot be determined is reported as absent, not as zero, which would read as a
  // full container.
  EXPECT_EQ(container->summary().free_bytes, std::nullopt);
  EXPECT_EQ(content_of(*container, "/state"), "third");
}

TEST(ContainerVolumes, AnUnreadableVolumeKeepsItsIndexAndIsReported) {
  ImageBuilder builder;
  builder.volume("One").file("/f", "1");
  builder.volume("Two").file("/f", "2");
  builder.volume("Three").file("/f", "3");
  Image image = builder.build();
  const VolumeLayout& two = image.layout.volumes[1];
  image.corrupt(two.superblock);
  const auto container = open_container(image.bytes);

  ASSERT_EQ(container->volumes().size(), 3U);
  // Were the damaged volume dropped from the list, "Three" would move to index 1 and callers
  // holding an index would open the wrong volume.
  EXPECT_EQ(content_of(*container, "/f", 2), "3");
  const std::string error = error_of(container->open_volume(1));
  EXPECT_THAT(error, testing::StartsWith(fmt::format("Fletcher-64 checksum mismatch at block {}", two.superblock)));
  // With three volumes, index 3 is the first one out of range. This error differs from that of a
  // volume that exists but cannot be read.
  EXPECT_EQ(error_of(container->open_volume(3)), "Volume not found: index 3");

  const ContainerSummary summary = container->summary();
  ASSERT_EQ(summary.volumes.size(), 3U);
  // The oid is still known because it does not come from the damaged superblock.
  EXPECT_EQ(std::tie(summary.volumes[1].index, summary.volumes[1].oid, summary.volumes[1].role),
            std::tuple(1, two.oid, "Unreadable"));
  EXPECT_EQ(std::tie(summary.volumes[2].index, summary.volumes[2].name), std::tuple(2, "Three"));

  const IntegrityReport report = container->verify_integrity();
  EXPECT_FALSE(report.healthy);
  // Found by its scope, so that the test does not depend on the order of the audit's checks.
  const auto check = std::find_if(report.checks.begin(), report.checks.end(), [&](const IntegrityCheck& c) {
    return c.scope == fmt::format("Volume superblock (OID {})", two.oid);
  });
  ASSERT_NE(check, report.checks.end());
  // The audit must give the very error that open_volume gave for this volume.
  EXPECT_EQ(std::tie(check->status, check->message), std::tie("fail", error));
}

TEST(ContainerSummary, DescribesTheContainerAndEachVolume) {
  ImageBuilder builder(
      {.free_blocks = 10,
       .uuid = Uuid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}});
  builder.volume("System", {.role = 1, .names = NameRules::kCaseSensitive, .sealed = true, .quota_blocks = 7});
  // No name and a role without a name of its own: these lead to the fallbacks "Volume 1" and
  // "Custom" checked below.
  builder.volume("", {.role = 512, .reserve_blocks = 3});
  builder.volume("Work", {.role = 576, .modified = 0}).file("/a", "x").folder("/b").symlink("/c", "a");
  const ContainerSummary summary = open_container(builder)->summary();

  EXPECT_EQ(summary.uuid, "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(summary.block_size, 4096U);
  EXPECT_EQ(summary.total_bytes, summary.block_count * 4096);
  EXPECT_EQ(summary.free_bytes, 10U * 4096);
  // Used space is derived as the total less the free blocks: 10 free blocks of 4096 bytes take off
  // 40960.
  EXPECT_EQ(summary.used_bytes, summary.total_bytes - 10 * 4096);
  EXPECT_FALSE(summary.has_keylocker);
  EXPECT_EQ(summary.source_kind, "raw");
  ASSERT_EQ(summary.volumes.size(), 3U);

  const VolumeInfo& system = summary.volumes[0];
  EXPECT_EQ(system.role, "System");
  EXPECT_FALSE(system.is_case_insensitive);
  EXPECT_TRUE(system.is_sealed);
  // Quotas and reserves are stored in blocks and reported in bytes: 7 blocks become 28672.
  EXPECT_EQ(system.quota_bytes, 7U * 4096);
  EXPECT_EQ(system.formatted_by, "brackwen image builder");
  // The volume was given no time of its own, so this is the builder's default. "Work" sets 0,
  // which must come out as no time rather than as 1970.
  EXPECT_EQ(system.last_mod_iso, "2021-03-04T05:06:07+00:00");

  EXPECT_EQ(summary.volumes[1].name, "Volume 1");
  EXPECT_EQ(summary.volumes[1].role, "Custom");
  EXPECT_EQ(summary.volumes[1].reserve_bytes, 3U * 4096);
  EXPECT_TRUE(summary.volumes[1].is_case_insensitive);

  const VolumeInfo& work = summary.volumes[2];
  EXPECT_EQ(work.index, 2U);
  EXPECT_EQ(work.role, "Enterprise");
  EXPECT_EQ(work.last_mod_iso, std::nullopt);
  // One file, one folder and one link were added. The root folder is not counted.
  EXPECT_EQ(std::tie(work.num_files, work.num_directories, work.num_symlinks), std::tuple(1, 1, 1));
}

TEST(ContainerSummary, RolesAreNamedByTheirWholeValue) {
  // Roles are not combined bit by bit: 192 is 128 + 64 and has its own name, while 65 is 64 + 1
  // and is "Custom", neither "Data" nor "System".
  const std::pair<uint16_t, const char*> roles[] = {
      {0, "None"},       {1, "System"},       {2, "User"},       {4, "Recovery"}, {8, "VM"},      {16, "Preboot"},
      {32, "Installer"}, {64, "Data"},        {128, "Baseband"}, {192, "Update"}, {256, "XART"},  {320, "Hardware"},
      {384, "Backup"},   {576, "Enterprise"}, {704, "Prelogin"}, {65, "Custom"},  {512, "Custom"}};
  for (const auto& [role, name] : roles) EXPECT_EQ(role_name(role), name) << role;
}

TEST(ContainerVolumes, ManyReadersShareOneContainer) {
  // Three records per node spread the maps and the tree over many nodes, so the readers go through
  // far more lookups than default nodes would need.
  ImageBuilder builder({.object_map_records_per_node = 3});
  VolumeBuilder& volume = builder.volume("Secret", {.records_per_node = 3}).encrypt("pw");
  for (int i = 0; i < 100; ++i) volume.file(fmt::format("/d/{}", i), Content::noise(5000, i));
  const auto container = open_container(builder);
  // Unlocked once, before any thread starts. The views that the readers open later depend on this
  // key being there.
  must(container->unlock_volume(0, bytes_of("pw")));

  // Each reader opens its own view; the object maps' caches and the key map are shared.
  std::vector<std::thread> readers;
  readers.reserve(8);
  // Atomic because all eight threads may add to it. The threads only count, and the expectation is
  // checked once on the main thread.
  std::atomic<int> mismatches = 0;
  for (int reader = 0; reader < 8; ++reader) {
    // The reader's number is captured by value because the loop changes it while threads run. The
    // rest is captured by reference and outlives the threads through the joins below.
    readers.emplace_back([&, reader] {
      for (int round = 0; round < 3; ++round) {
        const auto view = container->open_volume(0);
        // Steps of eight split the files without overlap: reader 3 takes 3, 11 and so on up to 99.
        // Each round thus covers all 100 files once.
        for (int i = reader; i < 100; i += 8) {
          // The view is tested first, so a volume that failed to open counts as a mismatch and is
          // never dereferenced. The expected bytes are made again from the same seed i.
          if (!view || view->read_file(fmt::format("/d/{}", i)) != Content::noise(5000, i).bytes()) ++mismatches;
        }
      }
    });
  }
  // Joining comes before the count is read and before the container and the builder go out of
  // scope.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(SourceOpening, EveryWrapperLeadsToTheContainer) {
  ImageBuilder builder;
  builder.volume("Data").file("/hello.txt", "hello");
  const Bytes container = builder.build().bytes;
  const TempFolder folder;

  save_bytes(folder / "bare.img", container);
  save_bytes(folder / "gpt.img", wrap_in_gpt(container));
  save_bytes(folder / "gpt4k.img", wrap_in_gpt(container, 4096));
  save_bytes(folder / "mbr.img", wrap_in_mbr(container));
  save_bytes(folder / "disk.dmg", wrap_in_udif(wrap_in_gpt(container)));
  write_sparse_bundle(folder / "disk.sparsebundle", wrap_in_gpt(container));
  // The scheme named is that of the partition map found inside: a disk image or sparse bundle
  // around a GPT disk reports "gpt", not its own format.
  const std::pair<const char*, const char*> sources[] = {{"bare.img", "raw-apfs"}, {"gpt.img", "gpt"},
                                                         {"gpt4k.img", "gpt"},     {"mbr.img", "mbr"},
                                                         {"disk.dmg", "gpt"},      {"disk.sparsebundle", "gpt"}};
  for (const auto& [name, scheme] : sources) {
    const RawSource raw = must(open_container_at_path(folder / name));
    EXPECT_EQ(scheme_text(raw.partition_map.scheme), scheme) << name;
    EXPECT_EQ(content_of(*raw.container, "/hello.txt"), "hello") << name;
    EXPECT_EQ(raw.summary().selected_partition_index, raw.selected_partition_index);
  }
}

TEST(SourceOpening, APartitionIsChosenByIndex) {
  ImageBuilder first;
  first.volume("First").file("/which", "first");
  ImageBuilder second;
  second.volume("Second").file("/which", "second");
  const TempFolder folder;
  // Partitions are numbered from 1 here: the second container is asked for as 3. The one between
  // them holds no container and has a different type.
  save_bytes(folder / "disk.img",
             gpt_disk({{.content = first.build().bytes},
                       {.content = Bytes(8192, 1), .type_guid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
                       {.content = second.build().bytes}}));

  // Without an index, the first partition with a container is taken.
  EXPECT_EQ(content_of(*must(open_container_at_path(folder / "disk.img")).container, "/which"), "first");
  const RawSource raw = must(open_container_at_path(folder / "disk.img", 3));
  EXPECT_EQ(raw.selected_partition_index, 3U);
  EXPECT_EQ(content_of(*raw.container, "/which"), "second");
  // A partition that exists is opened as asked, even though it holds no container, so the error
  // comes from reading its block 0. Index 9 names no partition and gives a different error.
  EXPECT_EQ(error_of(open_container_at_path(folder / "disk.img", 2)),
            "Invalid APFS structure: Block 0 does not contain an APFS Container Superblock (NXSB)");
  EXPECT_EQ(error_of(open_container_at_path(folder / "disk.img", 9)), "No APFS container or partition found in source");
}

}  // namespace
}  // namespace brackwen::test
