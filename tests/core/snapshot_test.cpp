/*
 * Tests listing and opening snapshots, both on sound images and on images damaged on purpose. A
 * shared builder freezes the same small volume three times, and the content of /state tells which
 * moment a view shows. The damage tests build the image first, use its layout to find the block to
 * spoil, and open the container only after that. They hold the reader to one rule: a lost
 * superblock can be replaced by the live one, but an unreadable snapshot tree or record must
 * surface as an error.
 */
#include "core/built_images.h"

namespace brackwen::test {
namespace {

std::vector<std::string> snapshot_names(const Volume& volume) {
  std::vector<std::string> names;
  for (const SnapshotInfo& snapshot : must(volume.list_snapshots())) names.push_back(snapshot.name);
  return names;
}

/// /state names the snapshot that froze it; /gone exists only in the first.
ImageBuilder three_snapshots(SnapshotForm form) {
  ImageBuilder builder;
  // Three records to a node spread the trees over more nodes, and both forms of snapshot are built
  // from the same history.
  VolumeBuilder& v = builder.volume("Data", {.snapshot_form = form, .records_per_node = 3});
  // Creation times are in nanoseconds, so 1,000,000,000 is one second after 1970 began. The flag
  // value 1 is what the list later reports as dataless.
  v.file("/state", "one").file("/gone", "old").snapshot("one", {.created = 1'000'000'000, .flags = 1});
  // Order matters: each snapshot freezes whatever was written before it, so /gone must be removed
  // before "two" is taken.
  v.remove("/gone").file("/state", "two").snapshot("two").file("/state", "three").snapshot("three");
  v.file("/state", "live").file("/new", "new");
  return builder;
}

TEST(Snapshots, EachShowsTheVolumeAsItWas) {
  for (const SnapshotForm form : {SnapshotForm::kPhysical, SnapshotForm::kVirtual}) {
    SCOPED_TRACE(static_cast<int>(form));
    const Image image = three_snapshots(form).build();
    const Volume live = must(open_container(image.bytes)->open_volume(0));

    const std::vector<SnapshotInfo> snapshots = must(live.list_snapshots());
    // The list runs from newest to oldest, the reverse of the order in which the builder took
    // them.
    EXPECT_EQ(snapshot_names(live), (std::vector<std::string>{"three", "two", "one"}));
    ASSERT_EQ(snapshots.size(), 3U);
    EXPECT_GT(snapshots[0].xid, snapshots[1].xid);
    EXPECT_EQ(snapshots[2].create_time_iso, "1970-01-01T00:00:01+00:00");
    EXPECT_TRUE(snapshots[2].dataless);
    EXPECT_FALSE(snapshots[0].dataless);

    for (const SnapshotInfo& snapshot : snapshots) {
      const Volume view = must(live.open_snapshot(snapshot.name));
      EXPECT_EQ(view.snapshot_name(), snapshot.name);
      // Works because each snapshot was taken right after its own name was written to /state.
      EXPECT_EQ(text_of(must(view.read_file("/state"))), snapshot.name);
      EXPECT_EQ(view.read_file("/gone").has_value(), snapshot.name == "one");
      // The file /new was written after the last snapshot, so no view may show it.
      EXPECT_FALSE(view.resolve_path("/new"));
      const auto layout =
          std::find_if(image.layout.volumes[0].snapshots.begin(), image.layout.volumes[0].snapshots.end(),
                       [&](const SnapshotLayout& s) { return s.name == snapshot.name; });
      // Shows that the frozen superblock is in use here. The next test covers the case where the
      // live one has to stand in.
      EXPECT_EQ(view.superblock().header.xid, layout->xid);
    }
    EXPECT_EQ(text_of(must(live.read_file("/state"))), "live");
    // Snapshot names are matched with their case, although this volume ignores case in file names.
    EXPECT_EQ(error_of(live.open_snapshot("Two")), "Path not found in APFS volume: Snapshot 'Two'");
  }
}

TEST(Snapshots, ALostSnapshotSuperblockLeavesTheLiveOneInForce) {
  for (const SnapshotForm form : {SnapshotForm::kPhysical, SnapshotForm::kVirtual}) {
    Image image = three_snapshots(form).build();
    const SnapshotLayout& two = image.layout.volumes[0].snapshots[1];
    image.corrupt(two.superblock);
    const Volume live = must(open_container(image.bytes)->open_volume(0));
    const Volume view = must(live.open_snapshot("two"));
    // The superblock is now the live one, yet /state still reads "two". The moment a view shows
    // must therefore not be taken from the superblock in use.
    EXPECT_EQ(view.superblock().header.xid, live.superblock().header.xid);
    EXPECT_EQ(text_of(must(view.read_file("/state"))), "two");
  }

  // A sound superblock at the address that is another snapshot's is not this one's.
  Image image = three_snapshots(SnapshotForm::kPhysical).build();
  const auto& snapshots = image.layout.volumes[0].snapshots;
  const std::span<const uint8_t> one = image.block(snapshots[0].superblock);
  // The whole block is copied, so its checksum still holds. Only a comparison of what the
  // superblock says with what the snapshot record expects can tell that it belongs to "one".
  std::ranges::copy(one, image.block(snapshots[1].superblock).begin());
  const Volume live = must(open_container(image.bytes)->open_volume(0));
  const Volume view = must(live.open_snapshot("two"));
  EXPECT_EQ(view.superblock().header.xid, live.superblock().header.xid);
  EXPECT_EQ(text_of(must(view.read_file("/state"))), "two");
}

// An empty list would say that the snapshots are gone, and the audit would call the volume healthy.
TEST(Snapshots, AnUnreadableSnapshotTreeIsAnErrorThatTheAuditNames) {
  for (const SnapshotForm form : {SnapshotForm::kPhysical, SnapshotForm::kVirtual}) {
    SCOPED_TRACE(static_cast<int>(form));
    Image image = three_snapshots(form).build();
    const uint64_t damaged = image.layout.volumes[0].snapshot_tree.leaves().back().block;
    image.corrupt(damaged);
    const auto container = open_container(image.bytes);
    const Volume live = must(container->open_volume(0));
    EXPECT_THAT(error_of(live.list_snapshots()),
                testing::HasSubstr(fmt::format("checksum mismatch at block {}", damaged)));
    // Opening by name must report the damage too; "not found" would claim that the snapshot does
    // not exist.
    EXPECT_THAT(error_of(live.open_snapshot("two")), testing::HasSubstr("checksum mismatch"));
    // Live files do not depend on the snapshot tree, so they stay readable.
    EXPECT_EQ(text_of(must(live.read_file("/state"))), "live");

    const IntegrityReport report = container->verify_integrity();
    EXPECT_FALSE(report.healthy);
    const auto check = std::find_if(report.checks.begin(), report.checks.end(),
                                    [](const IntegrityCheck& c) { return c.scope == "Volume 'Data' Snapshot Tree"; });
    // Stops before the iterator is used, in case the audit has no entry for the tree.
    ASSERT_NE(check, report.checks.end());
    EXPECT_EQ(check->status, "fail");
    EXPECT_THAT(check->message, testing::HasSubstr(fmt::format("checksum mismatch at block {}", damaged)));
  }

  // The other side of the rule: a volume without snapshots gives an empty list and no error.
  const Volume plain = volume_with([](VolumeBuilder& v) { v.file("/f", "x"); });
  EXPECT_TRUE(must(plain.list_snapshots()).empty());
}

TEST(Snapshots, ASnapshotRecordThatCannotBeReadFailsTheListAndTheAudit) {
  constexpr size_t kFlagsOffset = 32;
  constexpr uint16_t kFixedSizeEntries = 0x4;
  constexpr size_t kTableOffset = 40;
  constexpr size_t kNodeData = 56;
  constexpr size_t kValueLengthInEntry = 6;
  for (const SnapshotForm form : {SnapshotForm::kPhysical, SnapshotForm::kVirtual}) {
    SCOPED_TRACE(static_cast<int>(form));
    Image image = three_snapshots(form).build();
    // The first record of the first leaf, a snapshot's metadata, is cut to a value too short to hold it: every node
    // still reads and keeps its order, so only the record itself shows the damage.
    const uint64_t leaf = image.layout.volumes[0].snapshot_tree.leaves().front().block;
    const std::span<uint8_t> node = image.block(leaf);
    // Entries of fixed size carry no lengths in the node's table, so the patch below would hit
    // something else there.
    ASSERT_EQ(read_u16_le(node, kFlagsOffset) & kFixedSizeEntries, 0);
    // The table's offset counts from the start of the node's data area. With a table offset of 0
    // the patched field would be at byte 56 + 0 + 6 = 62 of the block, the length of the first
    // entry's value.
    image.patch(leaf, kNodeData + read_u16_le(node, kTableOffset) + kValueLengthInEntry, 2, 8);

    const auto container = open_container(image.bytes);
    const Volume live = must(container->open_volume(0));
    // One bad record fails the whole list; the readable snapshots are not returned as if they were
    // all there are.
    EXPECT_THAT(error_of(live.list_snapshots()), testing::HasSubstr("j_snap_metadata record too short"));
    EXPECT_EQ(text_of(must(live.read_file("/state"))), "live");

    const IntegrityReport report = container->verify_integrity();
    EXPECT_FALSE(report.healthy);
    const auto check = std::find_if(report.checks.begin(), report.checks.end(),
                                    [](const IntegrityCheck& c) { return c.scope == "Volume 'Data' Snapshot Tree"; });
    ASSERT_NE(check, report.checks.end());
    EXPECT_EQ(check->status, "fail");
    EXPECT_THAT(check->message, testing::HasSubstr("j_snap_metadata record too short"));
  }
}

TEST(Snapshots, OfTwoWithOneNameTheNewerOpens) {
  // The content tells the two apart: "older" was frozen by the first and "newer" by the second,
  // and "live" belongs to neither. Listing keeps both entries.
  const Volume live = volume_with([](VolumeBuilder& v) {
    v.file("/f", "older").snapshot("same").file("/f", "newer").snapshot("same").file("/f", "live");
  });
  EXPECT_EQ(snapshot_names(live), (std::vector<std::string>{"same", "same"}));
  EXPECT_EQ(text_of(must(must(live.open_snapshot("same")).read_file("/f"))), "newer");
}

}  // namespace
}  // namespace brackwen::test
