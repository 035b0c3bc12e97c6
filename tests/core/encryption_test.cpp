/*
 * Builds APFS containers with encrypted volumes and checks what can be read before and after a
 * passphrase is given. Unlocking is a call on the container, by volume index, and the tests open a
 * volume for its contents only after that call succeeds. Each failing case compares the exact
 * error text, so a change of wording in the reader breaks these tests. Every test builds its own
 * image, and no state passes from one to another.
 */
#include "core/built_images.h"

namespace brackwen::test {
namespace {

// Shared by three causes: a wrong passphrase, an iteration count that is refused and a container
// without a keylocker. A match does not tell them apart, so a test has to keep everything but its
// own cause right.
constexpr std::string_view kWrongPassphrase = "Incorrect passphrase or unsupported APFS keybag encryption method.";

// The caller keeps offset + length within the bytes, as nothing is checked here.
Bytes unaligned_range(const Bytes& bytes, size_t offset, size_t length) {
  return Bytes(bytes.begin() + offset, bytes.begin() + offset + length);
}

TEST(Encryption, UnlockedVolumesReadEveryKindOfKeyAndTweak) {
  const Bytes data = Content::noise(3 * 4096 + 777, 3).bytes();
  // Three key sizes by three crypto ids give nine images, each built and unlocked afresh.
  for (const size_t key_size : {16, 32, 64}) {
    for (const CryptoId crypto_id : {CryptoId::kAddress, CryptoId::kMoved, CryptoId::kZero}) {
      SCOPED_TRACE(fmt::format("key of {} bytes, crypto id {}", key_size, static_cast<int>(crypto_id)));
      ImageBuilder builder;
      builder.volume("Secret", {.records_per_node = 4})
          .encrypt("open sesame", {.key_size = key_size, .crypto_id = crypto_id})
          .file("/docs/a.bin", data, {.extent_blocks = 1})
          .file("/docs/small.txt", "small")
          .stream_xattr("/docs/small.txt", "big", Content::prose(9000))
          .snapshot("before")
          .file("/docs/small.txt", "changed");
      const auto container = open_container(builder);
      must(container->unlock_volume(0, bytes_of("open sesame")));
      EXPECT_TRUE(container->summary().volumes[0].is_unlocked);

      const Volume volume = must(container->open_volume(0));
      EXPECT_EQ(must(volume.read_file("/docs/a.bin")), data);
      // Bytes 4796 to 9795: the range starts inside the second one-block extent and ends inside
      // the third, so neither end falls on a block boundary.
      EXPECT_EQ(must(volume.read_file_range("/docs/a.bin", 4096 + 700, 5000)), unaligned_range(data, 4096 + 700, 5000));
      EXPECT_EQ(text_of(must(volume.read_file("/docs/small.txt"))), "changed");
      EXPECT_EQ(must(volume.entry_details("/docs/small.txt")).xattrs.at(0).size_bytes, 9000U);
      EXPECT_EQ(text_of(must(must(volume.open_snapshot("before")).read_file("/docs/small.txt"))), "small");
      EXPECT_TRUE(container->verify_integrity().healthy);
    }
  }
}

TEST(Encryption, LockedVolumesShowNothingAndSayWhy) {
  ImageBuilder builder;
  builder.volume("Plain").file("/p", "plain");
  builder.volume("Secret").encrypt("right").file("/s", "secret").snapshot("one");
  const auto container = open_container(builder);
  // Opening a locked volume succeeds; it is the reads below that fail.
  const Volume locked = must(container->open_volume(1));

  EXPECT_EQ(error_of(locked.resolve_path("/")),
            "Volume is encrypted and locked. Unlock with a valid passphrase first.");
  EXPECT_TRUE(must(locked.list_snapshots()).empty());
  // The list of snapshots is empty while locked, and a snapshot that does exist is reported as not
  // found rather than as locked.
  EXPECT_EQ(error_of(locked.open_snapshot("one")), "Path not found in APFS volume: Snapshot 'one'");
  EXPECT_EQ(error_of(locked.read_fs_node(locked.superblock().root_tree_oid)),
            "Volume is encrypted and locked. Unlock with a valid passphrase first.");

  // What could not be checked may hold anything.
  const IntegrityReport report = container->verify_integrity();
  EXPECT_FALSE(report.healthy);
  // The report is unhealthy although no block failed, so a count of zero failures alone does not
  // mean that all was checked.
  EXPECT_EQ(report.total_blocks_failed, 0U);
  EXPECT_EQ(report.checks.back().status, "locked");
  EXPECT_EQ(report.checks.back().message, "Volume is encrypted and locked \u2014 unlock to verify file system tree");
  EXPECT_EQ(report.checks.back().blocks_checked, 0U);

  const ContainerSummary summary = container->summary();
  EXPECT_TRUE(summary.has_keylocker);
  EXPECT_FALSE(summary.volumes[0].is_encrypted);
  // A volume without encryption counts as unlocked from the start.
  EXPECT_TRUE(summary.volumes[0].is_unlocked);
  EXPECT_TRUE(summary.volumes[1].is_encrypted);
  EXPECT_FALSE(summary.volumes[1].is_unlocked);
}

TEST(Encryption, OnlyARightPassphraseUnlocks) {
  ImageBuilder builder({.whole_block_keybags = true});
  builder.volume("Plain").file("/p", "plain");
  builder.volume("Secret").encrypt("mine", {.other_passphrases = {"theirs", "another"}}).file("/s", "secret");
  const auto container = open_container(builder);

  // Near misses: nothing at all, another case, a trailing space, and a valid passphrase with one
  // character more.
  for (const char* wrong : {"", "Mine", "mine ", "theirs!"}) {
    EXPECT_EQ(error_of(container->unlock_volume(1, bytes_of(wrong))), kWrongPassphrase) << wrong;
  }
  EXPECT_FALSE(container->summary().volumes[1].is_unlocked);
  // Two volumes have indices 0 and 1, so 2 is the first past the end; a passphrase that is right
  // elsewhere does not hide that.
  EXPECT_EQ(error_of(container->unlock_volume(2, bytes_of("mine"))), "Volume not found: index 2");
  // A volume that is not encrypted accepts any passphrase.
  must(container->unlock_volume(0, bytes_of("anything")));

  // Every user's passphrase opens the volume, and a second unlock keeps one key.
  for (const char* right : {"mine", "theirs", "another", "mine"}) {
    must(container->unlock_volume(1, bytes_of(right)));
    EXPECT_EQ(text_of(must(must(container->open_volume(1)).read_file("/s"))), "secret") << right;
  }
  // A failed attempt after a good one leaves the volume open.
  EXPECT_FALSE(container->unlock_volume(1, bytes_of("wrong")));
  EXPECT_TRUE(container->summary().volumes[1].is_unlocked);
}

TEST(Encryption, TooManyIterationsAreNotTried) {
  ImageBuilder builder;
  builder.volume("Secret").encrypt("pass", {.iterations = 5'000'001}).file("/s", "secret");
  // The passphrase is the right one, so the refusal comes from the iteration count.
  EXPECT_EQ(error_of(open_container(builder)->unlock_volume(0, bytes_of("pass"))), kWrongPassphrase);
}

TEST(Encryption, KeybagsThatDoNotLeadToTheVolumeFail) {
  ImageBuilder builder;
  builder.volume("Secret").encrypt("pass").file("/s", "secret");
  const Image original = builder.build();

  // The container's keybag knows the volume by its UUID.
  Image renamed = original;
  // Eight of the sixteen UUID bytes are enough to break the match. The expected text also lists
  // the keybag's entries, so it depends on what the builder writes there.
  renamed.patch(original.layout.volumes[0].superblock, 240, 8, 0x1234);
  EXPECT_EQ(
      error_of(open_container(renamed.bytes)->unlock_volume(0, bytes_of("pass"))),
      "Invalid APFS structure: No volume keybag range in container keybag (2 entries, tags: [(3, 16), (2, 124)])");

  Image without_keylocker = original;
  // Block 0 and the superblock named by the layout are both cleared, so neither can still supply
  // the keylocker's location.
  for (const uint64_t superblock : {uint64_t{0}, original.layout.superblock})
    without_keylocker.patch(superblock, 1304, 8, 0);
  EXPECT_EQ(error_of(open_container(without_keylocker.bytes)->unlock_volume(0, bytes_of("pass"))), kWrongPassphrase);
}

}  // namespace
}  // namespace brackwen::test
