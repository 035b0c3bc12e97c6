/*
 * Compares what the library reads from sample disk images with values recorded for each image:
 * disk hash, transaction ids, volume name, files and snapshots. The usual route is to open the
 * container by path, unlock volume 0 if there is a passphrase, open that volume and read through
 * it. File trees are compared by exporting them to a temporary folder and reading that folder
 * back. Each test starts with a skip macro, since the images have to be present on the host.
 */
#include "support/sample_images.h"

#include "brackwen-base/encoding.h"
#include "brackwen-core/container/raw_source.h"
#include "support/host_files.h"
#include "support/results.h"

namespace brackwen::test {
namespace {

// The result is built from the exported files before the locals are destroyed, so the temporary
// folder still exists while it is read.
SampleFiles export_everything(const Volume& volume) {
  const TempFolder out;
  return files_below(must(volume.export_path("/", out.path(), {})).destination);
}

TEST(SampleImages, EveryDiskAndEveryFileReadsAsMacOsWroteIt) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  for (const SampleImage& image : sample_images()) {
    SCOPED_TRACE(image.path);
    const RawSource raw = must(open_container_at_path(image.path));
    EXPECT_EQ(hex_lower(sha256(must(raw.source->read_vec(0, raw.source->size())))), image.disk_sha256);
    // Only bare.img is expected to hold APFS without a partition table.
    EXPECT_EQ(scheme_text(raw.partition_map.scheme), image.path.filename() == "bare.img" ? "raw-apfs" : "gpt");

    const ContainerSummary summary = raw.container->summary();
    EXPECT_THAT(raw.summary().warnings, testing::IsEmpty());
    EXPECT_EQ(summary.latest_xid, image.latest_xid);
    EXPECT_TRUE(summary.free_bytes.has_value());
    EXPECT_EQ(summary.volumes.at(0).name, image.volume);
    EXPECT_EQ(summary.volumes.at(0).formatted_by, image.formatted_by);

    // Unlocking comes before the integrity check and the opening: on a locked volume the check
    // reports "locked" instead of "pass".
    if (image.passphrase) must(raw.container->unlock_volume(0, bytes_of(*image.passphrase)));
    EXPECT_TRUE(raw.container->verify_integrity().healthy);

    const Volume volume = must(raw.container->open_volume(0));
    EXPECT_EQ(export_everything(volume), image.files);
    const std::vector<SnapshotInfo> snapshots = must(volume.list_snapshots());
    // Stops here on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(snapshots.size(), image.snapshots.size());
    for (size_t i = 0; i < snapshots.size(); ++i) {
      EXPECT_EQ(snapshots[i].name, image.snapshots[i].name);
      EXPECT_EQ(snapshots[i].xid, image.snapshots[i].xid);
      const Volume view = must(volume.open_snapshot(snapshots[i].name));
      // Ties the view to the superblock named in its own snapshot record, so a view that fell back
      // to the live superblock would show up here.
      EXPECT_EQ(view.superblock().header.oid, snapshots[i].sblock_oid);
      EXPECT_EQ(export_everything(view), image.snapshots[i].files);
    }
  }
}

TEST(SampleImages, TheEncryptedVolumeOpensOnlyWithItsPassphrase) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  const auto container = must(open_container_at_path(sample_folder() / "encrypted.img")).container;
  // The wrong passphrase differs from the right one in the case of one letter. The failed attempt
  // must leave the container usable, as the same object is unlocked below.
  EXPECT_EQ(error_of(container->unlock_volume(0, bytes_of("Password"))),
            "Incorrect passphrase or unsupported APFS keybag encryption method.");
  EXPECT_EQ(container->verify_integrity().checks.back().status, "locked");

  must(container->unlock_volume(0, bytes_of("password")));
  EXPECT_EQ(container->verify_integrity().checks.back().status, "pass");
}

TEST(SampleImages, LinksAndAttributesAreRead) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  const Volume volume = must(must(open_container_at_path(sample_folder() / "bare.img")).container->open_volume(0));
  EXPECT_EQ(must(volume.entry_details("/a_link")).entry.symlink_target, "a_directory/another_file");

  const XattrInfo attribute = must(volume.entry_details("/a_directory/a_file")).xattrs.at(0);
  EXPECT_EQ(attribute.name, "myxattr");
  EXPECT_EQ(attribute.preview_utf8, "My extended attribute");

  const XattrInfo fork = must(volume.entry_details("/a_directory/a_resourcefork")).xattrs.at(0);
  EXPECT_FALSE(fork.is_inline);
  EXPECT_GT(fork.size_bytes, 0U);
}

// A lookup by key finds a name only when the hash that we compute is the one that macOS stored.
TEST(SampleImages, EveryStoredNameHashIsTheOneWeCompute) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  size_t checked = 0;
  for (const SampleImage& image : sample_images()) {
    SCOPED_TRACE(image.path);
    const RawSource raw = must(open_container_at_path(image.path));
    if (image.passphrase) must(raw.container->unlock_volume(0, bytes_of(*image.passphrase)));
    const Volume volume = must(raw.container->open_volume(0));
    const bool folds = volume.superblock().is_case_insensitive();
    // The walk starts at inode 2, the root folder in APFS, and keeps pending folders on an
    // explicit stack instead of recursing.
    std::vector<uint64_t> folders{2};
    while (!folders.empty()) {
      const uint64_t folder = folders.back();
      folders.pop_back();
      for (const DirRecord& record : must(volume.dir_records(folder))) {
        ASSERT_TRUE(record.name_hash.has_value()) << record.name;
        EXPECT_EQ(*record.name_hash, directory_name_hash(record.name, folds)) << record.name;
        ++checked;
        if (record.kind == EntryKind::Directory) folders.push_back(record.file_id);
      }
    }
  }
  // A floor over all images together, so that a walk which finds no records cannot pass.
  EXPECT_GE(checked, 18U);
}

TEST(SampleImages, AnLzmaImageIsRefusedByName) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  EXPECT_EQ(
      error_of(open_container_at_path(sample_folder() / "lzma.dmg")),
      "Unsupported compression method in disk image: UDIF chunk type 0x80000008 (convert DMG via 'hdiutil convert "
      "-format UDTO' for universal raw access)");
}

}  // namespace
}  // namespace brackwen::test
