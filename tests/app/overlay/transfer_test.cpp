/*
 * Sends copy, move and duplicate requests to a staging area over small volumes built in memory,
 * and checks the answered path or error together with the recorded changes. Requests with one
 * source go through transfer_one, which turns either outcome into one string. The later tests
 * bring in disagreeing metadata, an unreadable block and a limit on file size, where a request has
 * to fail without leaving a partial copy or losing staged work.
 */
#include "app/overlay/overlay_fixture.h"
#include "core/disagreeing_images.h"

namespace brackwen::test {
namespace {

using testing::ElementsAre;

// Each name serves a case of the copy rules: two extensions, a leading dot, a folder with a dot, a
// link, and x.txt present in both /a and /b so that a copy collides.
std::shared_ptr<Container> documents() {
  ImageBuilder builder;
  builder.volume("Data")
      .file("/a/report.pdf", "pdf")
      .file("/a/archive.tar.gz", "tgz")
      .file("/a/.profile", "profile")
      .folder("/a/Notes.old")
      .file("/a/x.txt", "x")
      .file("/a/b/inner.txt", "inner")
      .symlink("/a/b/link", "inner.txt")
      .file("/b/x.txt", "volume's b/x");
  return open_container(builder);
}

// Answers the new path on success and the error text otherwise, so one comparison covers both and
// an unexpected failure prints its reason.
std::string transfer_one(StagingArea& staging, const std::string& source, std::string_view dest,
                         std::string_view mode) {
  const std::vector<std::string> sources{source};
  const auto result = staging->transfer(staging.volume, sources, dest, mode);
  return result ? result->affected_path : result.error();
}

TEST(StagedTransfer, CopiesGetTheFirstFreeName) {
  StagingArea staging(documents());
  // The rows run in order on one staging area and build on each other: the second finds "report
  // copy.pdf" from the first and moves on to 2. " copy" goes before the last extension, and a
  // leading dot starts no extension. "duplicate" ignores the destination, so /elsewhere need not
  // exist. "Move" with a capital is not taken as a move and ends as a copy.
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"/a/report.pdf", "/a", "copy", "/a/report copy.pdf"},
      {"/a/report.pdf", "/a", "copy", "/a/report copy 2.pdf"},
      {"/a/archive.tar.gz", "/elsewhere", "duplicate", "/a/archive.tar copy.gz"},
      {"/a/.profile", "", "duplicate", "/a/.profile copy"},
      {"/a/Notes.old", "", "duplicate", "/a/Notes copy.old"},
      {"/a/x.txt", "/b", "copy", "/b/x copy.txt"},  // the volume holds the name there, and keeps it
      {"/a/x.txt", "/a", "move", "/a/x.txt"},       // onto its own place
      {"/A/X.TXT", "/a", "move", "/a/x.txt"},       // so is this, by another spelling
      {"/a/x.txt", "/a", "Move", "/a/x copy.txt"},
  };
  for (const auto& [source, dest, mode, target] : cases)
    EXPECT_EQ(transfer_one(staging, source, dest, mode), target) << source << " " << mode;
  // Nine requests leave seven entries, since the two moves onto their own place record nothing.
  // The number in brackets is the size in bytes: "tgz" gives 3, "profile" gives 7.
  EXPECT_THAT(changes_of(*staging),
              ElementsAre("/a/.profile copy added (7)", "/a/Notes copy.old mkdir", "/a/archive.tar copy.gz added (3)",
                          "/a/report copy 2.pdf added (3)", "/a/report copy.pdf added (3)", "/a/x copy.txt added (1)",
                          "/b/x copy.txt added (1)"));
}

TEST(StagedTransfer, RunsOutOfCopyNamesWithoutReplacingAny) {
  StagingArea staging(documents());
  must(staging->create_folder(staging.volume, "/", "x"));
  must(staging->create_folder(staging.volume, "/", "x copy"));
  // With "x copy" from above, every name up to "x copy 999" is taken, so the search has to give up
  // instead of running on.
  for (int number = 2; number <= 999; ++number)
    must(staging->create_folder(staging.volume, "/", fmt::format("x copy {}", number)));
  const size_t before = changes_of(*staging).size();
  // The Turkish text says that no free copy name was found for 'x'.
  EXPECT_EQ(transfer_one(staging, "/x", "", "duplicate"), "'x' için boş bir kopya adı bulunamadı.");
  EXPECT_EQ(changes_of(*staging).size(), before);
}

TEST(StagedTransfer, RefusesTheRootFoldersIntoThemselvesAndUnreadableSources) {
  StagingArea staging(documents());
  // All four spellings lead to the root, "/a/.." only once the path is resolved.
  for (const char* root : {"/", "", "//", "/a/.."})
    EXPECT_EQ(transfer_one(staging, root, "/b", "copy"), "Birim kökü taşınamaz veya kopyalanamaz.");
  EXPECT_EQ(transfer_one(staging, "/a", "/a/b", "move"), "Bir klasör kendi içine taşınamaz veya kopyalanamaz.");
  // The destination is the source itself, so the copy would land inside the folder being copied.
  EXPECT_EQ(transfer_one(staging, "/a", "/a", "copy"), "Bir klasör kendi içine taşınamaz veya kopyalanamaz.");
  // The source is a symbolic link, which is refused instead of being staged as the file it leads
  // to.
  EXPECT_EQ(transfer_one(staging, "/a/b/link", "/b", "copy"), "Dosya içeriği güvenli taslak katmanına kopyalanamadı.");
  EXPECT_EQ(transfer_one(staging, "/missing", "/b", "copy"), "Path not found in APFS volume: /missing");
  EXPECT_EQ(transfer_one(staging, "/a/x.txt", "/nowhere", "copy"), "Path not found in APFS volume: /nowhere");
  // None of the refusals above may have staged anything.
  EXPECT_FALSE(staging->summary().active);
}

TEST(StagedTransfer, FoldersTakeAlongWhatTheMergedViewShows) {
  StagingArea staging(documents());
  must(staging->save_text(staging.volume, "/a/b/staged.txt", "staged"));
  // Together with the line above this makes the merged view differ from the volume both ways: one
  // file more, one file less.
  must(staging->remove(staging.volume, "/a/report.pdf"));

  // /a already lies in the destination "/", so the copy needs a new name.
  EXPECT_EQ(transfer_one(staging, "/a", "/", "copy"), "/a copy");
  EXPECT_THAT(listing_of(staging, "/a copy"),
              ElementsAre("b [Overlay (+Yeni)]", "Notes.old [Overlay (+Yeni)]", ".profile [Overlay (added)]",
                          "archive.tar.gz [Overlay (added)]", "x.txt [Overlay (added)]"));
  EXPECT_THAT(listing_of(staging, "/a copy/b"),
              ElementsAre("inner.txt [Overlay (added)]", "staged.txt [Overlay (added)]"));

  // A move leaves nothing behind: the staged file now lives at the target only.
  EXPECT_EQ(transfer_one(staging, "/a/b", "/b", "move"), "/b/b");
  // staged.txt came from the overlay and inner.txt from the volume; the move has to bring both.
  EXPECT_EQ(staged_text(*staging, "/b/b/staged.txt"), "staged");
  EXPECT_EQ(staged_text(*staging, "/b/b/inner.txt"), "inner");
  // Guards the loop below, which would pass without checking anything if there were no changes.
  EXPECT_FALSE(staging->summary().changes.empty());
  for (const OverlayChange& change : staging->summary().changes)
    EXPECT_FALSE(change.path.starts_with("/a/b/")) << change.path;
  EXPECT_THAT(listing_of(staging, "/a"), ElementsAre("Notes.old", ".profile", "archive.tar.gz", "x.txt"));
}

TEST(StagedTransfer, AMovedStagedFileLeavesItsOldCopy) {
  StagingArea staging(documents());
  must(staging->save_text(staging.volume, "/imported.txt", "imported"));
  // Taken before the move, because the old name no longer finds the file afterwards.
  const HostPath old_copy = staging->find_staged_file("/imported.txt")->host_path;

  EXPECT_EQ(transfer_one(staging, "/imported.txt", "/b", "move"), "/b/imported.txt");
  EXPECT_FALSE(std::filesystem::exists(old_copy));
  // The file was never in the volume, so its old place needs no entry for a removal, only the one
  // for the move.
  EXPECT_THAT(changes_of(*staging), ElementsAre("/b/imported.txt moved (8)"));
  EXPECT_THAT(listing_of(staging, "/"), ElementsAre("a", "b"));
  EXPECT_THAT(listing_of(staging, "/b"), ElementsAre("imported.txt [Overlay (moved)]", "x.txt"));
}

TEST(StagedTransfer, TheFirstFailureEndsTheRequestAndKeepsWhatCameBefore) {
  StagingArea staging(documents());
  // The bad path stands in the middle: the source before it is carried out, the one after it is
  // not tried.
  const std::vector<std::string> sources{"/a/x.txt", "/missing", "/a/report.pdf"};
  EXPECT_EQ(error_of(staging->transfer(staging.volume, sources, "/b", "copy")),
            "Path not found in APFS volume: /missing");
  EXPECT_THAT(changes_of(*staging), ElementsAre("/b/x copy.txt added (1)"));

  // With no sources the destination comes back exactly as sent, neither normalized nor looked up.
  // The count of 0 is for this request, while the overlay still holds the one earlier change.
  const MutationResult nothing = must(staging->transfer(staging.volume, {}, "as/sent", "move"));
  EXPECT_EQ(nothing.affected_path, "as/sent");
  EXPECT_EQ(nothing.count, 0U);
  EXPECT_EQ(nothing.overlay->change_count, 1U);
}

// A staged copy keeps no warning: a file kept elsewhere, or zeros that the volume does not vouch for, are named
// instead of staged.
TEST(StagedTransfer, NamesAFileThatItCannotStageAsTheVolumeHoldsIt) {
  for (const DisagreeingImage& c : disagreeing_images()) {
    // Other outcomes are left out; these two are the ones where the volume does not vouch for the
    // bytes.
    if (c.outcome != Outcome::kElsewhere && c.outcome != Outcome::kDeliveredWithWarning) continue;
    SCOPED_TRACE(c.what);
    StagingArea staging(open_container(c.build().bytes));
    EXPECT_THAT(transfer_one(staging, "/d/f", "/d", "copy"),
                testing::AllOf(testing::StartsWith("'/d/f': "), testing::HasSubstr(std::string(c.word))));
    EXPECT_THAT(changes_of(*staging), testing::IsEmpty());
  }
}

TEST(StagedTransfer, AFolderThatCannotBeReadWholeStaysWhereItWas) {
  ImageBuilder builder;
  VolumeBuilder& volume = builder.volume("Data");
  volume.file("/f/a.txt", "a").file("/f/z.bin", Content::noise(20000));
  Image image = builder.build();
  const uint64_t block = image.layout.volumes[0].extents.at(volume.inode_of("/f/z.bin")).front().block;
  // Only the bytes are moved out; image.layout is still read on the next line.
  auto source = memory_source(std::move(image.bytes));
  // Lands 100 bytes into the first block of z.bin: block 50 of 4096 bytes would give 204,900.
  source->bad_byte = block * image.layout.block_size + 100;
  StagingArea staging(must(Container::open(source)));
  must(staging->save_text(staging.volume, "/f/work.txt", "only copy"));
  must(staging->create_folder(staging.volume, "/", "g"));
  // The folder mixes a readable file, an unreadable one and work.txt, whose text exists only in
  // the overlay. A move that dropped its source before all was copied would lose that text.
  for (const char* mode : {"move", "copy"})
    EXPECT_EQ(transfer_one(staging, "/f", "/g", mode), "Dosya içeriği güvenli taslak katmanına kopyalanamadı.");
  EXPECT_EQ(error_of(staging->rename(staging.volume, "/f", "h")),
            "Could not read file content for safe overlay rename.");

  // Exactly the two changes made before the three failed requests.
  EXPECT_THAT(changes_of(*staging), ElementsAre("/f/work.txt modified (9)", "/g mkdir"));
  EXPECT_EQ(staged_text(*staging, "/f/work.txt"), "only copy");
  // Empty folders may stay behind in the staging area; copies may not.
  Tree copies = tree_of(staging->staging_dir());
  std::erase_if(copies, [](const auto& entry) { return entry.second == "<folder>"; });
  EXPECT_EQ(copies, (Tree{{"f/work.txt", "only copy"}}));
}

TEST(StagedTransfer, AFullDiskIsNamedAsSuchNotBlamedOnTheVolume) {
  ImageBuilder builder;
  builder.volume("Data").file("/big.bin", Content::noise(256 * 1024)).folder("/b");
  StagingArea staging(open_container(builder));
  // The file is four times this limit, so its copy cannot be written whole, while reading it from
  // memory works.
  const FileSizeLimit full(64 * 1024);
  for (const char* mode : {"copy", "move"})
    EXPECT_THAT(transfer_one(staging, "/big.bin", "/b", mode), testing::StartsWith("I/O error: "));
  // A rename stages the content too and so meets the same limit.
  EXPECT_THAT(error_of(staging->rename(staging.volume, "/big.bin", "renamed.bin")), testing::StartsWith("I/O error: "));
  EXPECT_FALSE(staging->summary().active);
}

}  // namespace
}  // namespace brackwen::test
