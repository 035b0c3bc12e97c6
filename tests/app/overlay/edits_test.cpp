/*
 * Checks how staged edits answer, what they refuse and what they leave in the overlay, against a
 * fresh staging area in each test. An edit is judged by the merged view, in which staged changes
 * and deletions cover what the volume holds, so a deleted name is free and a staged one is taken.
 * The tests then compare listings, the summary of changes and the staged copies on the host.
 * Refused edits must leave the summary as it was.
 */
#include <thread>

#include "app/overlay/overlay_fixture.h"
#include "app/overlay/path_rules.h"

namespace brackwen::test {
namespace {

using testing::ElementsAre;

// Gives files and links at the root and one level down, and a nested folder, so that the tests
// have a target of each kind. Each call builds a container of its own.
std::shared_ptr<Container> documents() {
  ImageBuilder builder;
  builder.volume("Data")
      .file("/a/x.txt", "volume x")
      .file("/a/sub/y.txt", "volume y")
      .symlink("/a/link", "x.txt")
      .file("/b.txt", "volume b")
      .symlink("/l", "b.txt");
  return open_container(builder);
}

TEST(StagedEdits, AnswerTheirPathCountAndSummary) {
  StagingArea staging(documents());
  const MutationResult folder = must(staging->create_folder(staging.volume, "/", " x "));
  EXPECT_EQ(folder.mode, "safe-overlay");
  EXPECT_EQ(folder.affected_path, "/ x ");
  EXPECT_EQ(folder.count, 1U);

  // The doubled slash and the dot step are dropped from the path in the answer. The count is 4
  // because ç takes two bytes in UTF-8: 2 + 1 + 1.
  const MutationResult saved = must(staging->save_text(staging.volume, "//a/./\u00e7ay.txt", "\u00e7ay"));
  EXPECT_EQ(saved.affected_path, "/a/\u00e7ay.txt");
  EXPECT_EQ(saved.count, 4U);  // bytes, not characters
  EXPECT_EQ(must(staging->save_text(staging.volume, "/ x /empty", "")).count, 0U);

  // The answer repeats the path as given, trailing slash included, while the change is recorded as
  // /b.txt.
  const MutationResult removed = must(staging->remove(staging.volume, "/b.txt/"));
  EXPECT_EQ(removed.affected_path, "/b.txt/");
  ASSERT_TRUE(removed.overlay);
  EXPECT_TRUE(removed.overlay->active);
  EXPECT_EQ(removed.overlay->change_count, 4U);
  EXPECT_THAT(changes_of(*removed.overlay),
              ElementsAre("/ x  mkdir", "/ x /empty modified (0)", "/a/\u00e7ay.txt modified (4)", "/b.txt deleted"));
}

TEST(StagedEdits, RefuseWhatCannotBeStagedOrShown) {
  StagingArea staging(documents());
  // Staged first, so that the cases below meet a folder that the volume has but the view no longer
  // shows.
  must(staging->remove(staging.volume, "/a/sub"));
  // The edits run while the array is filled, in order and on one staging area, so the check after
  // the loop shows that none of them left a change behind.
  const struct {
    TextResult<MutationResult> result;
    std::string error;
  } cases[] = {
      {staging->create_folder(staging.volume, "/a/..", "x"), "Unsafe overlay path: /a/../x"},
      {staging->create_folder(staging.volume, "/", ".."), "Geçersiz dosya/klasör adı: '..'"},
      {staging->save_text(staging.volume, "/", "x"), "Invalid overlay target path"},
      {staging->remove(staging.volume, "/./"), "Cannot delete volume root."},
      // Where the view shows no folder, nothing is staged: the view could not show it.
      {staging->save_text(staging.volume, "/nofolder/b.txt", "x"), "Path not found in APFS volume: /nofolder"},
      {staging->save_text(staging.volume, "/a/sub/z.txt", "x"), "Path not found in APFS volume: /a/sub"},
      {staging->save_text(staging.volume, "/b.txt/z.txt", "x"), "Not a directory: /b.txt"},
      {staging->create_folder(staging.volume, "/a/sub", "x"), "Path not found in APFS volume: /a/sub"},
      // Text goes only over a file.
      {staging->save_text(staging.volume, "/a", "x"), "'a' adında bir öğe zaten var."},
      {staging->save_text(staging.volume, "/l", "x"), "'l' adında bir öğe zaten var."},
      {staging->remove(staging.volume, "/a/sub/y.txt"), "Path not found in APFS volume: /a/sub/y.txt"},
  };
  for (const auto& [result, error] : cases) EXPECT_EQ(error_of(result), error);
  EXPECT_THAT(changes_of(*staging), ElementsAre("/a/sub deleted"));
}

TEST(StagedEdits, ADeletionForgetsWhatWasStagedBelowAndANewFolderThereStartsEmpty) {
  StagingArea staging(documents());
  must(staging->create_folder(staging.volume, "/a", "new"));
  must(staging->save_text(staging.volume, "/a/new/kept.txt", "kept"));
  must(staging->save_text(staging.volume, "/a/x.txt", "edited"));
  must(staging->save_text(staging.volume, "/gone.txt", "gone"));
  // Read before the removal, since afterwards the overlay has no staged file to give the path of
  // the copy.
  const HostPath gone_copy = staging->find_staged_file("/gone.txt")->host_path;
  must(staging->remove(staging.volume, "/a"));
  must(staging->remove(staging.volume, "/gone.txt"));

  // What apply would write is what the view shows: nothing of it.
  EXPECT_FALSE(std::filesystem::exists(gone_copy));
  // /a is recorded as deleted because the volume still holds it; /gone.txt was only staged, so
  // dropping it leaves no record.
  EXPECT_THAT(changes_of(*staging), ElementsAre("/a deleted"));

  // A takes the place of the deleted a, since names are matched without regard to case. The
  // volume's x.txt, sub and link must not show through it.
  must(staging->create_folder(staging.volume, "/", "A"));
  EXPECT_THAT(listing_of(staging, "/"), ElementsAre("A [Overlay (+Yeni)]", "b.txt", "l"));
  EXPECT_THAT(listing_of(staging, "/a"), ElementsAre());
  EXPECT_EQ(error_of(staging->list(staging.volume, "/a/sub")), "Path not found in APFS volume: /a/sub");
}

TEST(StagedEdits, ATemporaryNameNeverReplacesAStagedFile) {
  // a.part is staged before a, and a is saved twice, so both a first copy and a replaced one are
  // written while a name with the .part suffix is in use.
  StagingArea staging;
  must(staging->save_text(staging.volume, "/a.part", "the work in a.part"));
  must(staging->save_text(staging.volume, "/a", "a"));
  must(staging->save_text(staging.volume, "/a", "a again"));
  EXPECT_EQ(staged_text(*staging, "/a.part"), "the work in a.part");
  EXPECT_EQ(staged_text(*staging, "/a"), "a again");
}

TEST(StagedEdits, ANewFileTakesOnlyANameThatTheMergedViewLeavesFree) {
  StagingArea staging(documents());
  must(staging->save_text(staging.volume, "/work.txt", "only copy"));
  must(staging->create_folder(staging.volume, "/", "w"));
  must(staging->remove(staging.volume, "/a/x.txt"));

  // Names taken by a file, a folder and links of the volume, then by a staged file and a staged
  // folder. Unlike save_text, create_text does not replace an existing file.
  for (const auto& [taken, name] : {std::pair{"/b.txt", "b.txt"},
                                    {"/a", "a"},
                                    {"/a/link", "link"},
                                    {"/l", "l"},
                                    {"/work.txt", "work.txt"},
                                    {"/w", "w"}}) {
    EXPECT_EQ(error_of(staging->create_text(staging.volume, taken, "new")),
              fmt::format("'{}' adında bir öğe zaten var.", name));
    EXPECT_EQ(error_of(staging->create_folder(staging.volume, parent_volume_path(taken), name)),
              fmt::format("'{}' adında bir öğe zaten var.", name))
        << taken;
  }
  EXPECT_EQ(staged_text(*staging, "/work.txt"), "only copy");

  // One name that was never used, one freed by a deletion, and one inside a folder that is only
  // staged.
  for (const char* free : {"/fresh.txt", "/a/x.txt", "/w/inside.txt"}) {
    EXPECT_EQ(must(staging->create_text(staging.volume, free, "new")).affected_path, free);
    EXPECT_EQ(staged_text(*staging, free), "new") << free;
  }
}

TEST(StagedRename, OfFilesFromTheVolumeAndFromTheOverlay) {
  StagingArea staging(documents());

  // The volume itself is not changed: the content goes into a staged copy under the new name, and
  // the old path is recorded as deleted.
  const MutationResult renamed = must(staging->rename(staging.volume, "/b.txt", "c.txt"));
  EXPECT_EQ(renamed.affected_path, "/c.txt");
  EXPECT_EQ(staged_text(*staging, "/c.txt"), "volume b");

  must(staging->save_text(staging.volume, "/n.txt", "new"));
  const HostPath before = staging->find_staged_file("/n.txt")->host_path;
  must(staging->rename(staging.volume, "/n.txt", "m.txt"));
  EXPECT_FALSE(std::filesystem::exists(before));
  EXPECT_EQ(staged_text(*staging, "/m.txt"), "new");

  // /n.txt gets no deletion, as the volume never had it; its staged copy moved instead. The sizes
  // are those of "volume b", 8 bytes, and "new", 3.
  EXPECT_THAT(changes_of(*staging),
              ElementsAre("/b.txt deleted", "/c.txt renamed (8) <- /b.txt", "/m.txt renamed (3) <- /n.txt"));
  EXPECT_THAT(listing_of(staging, "/"),
              ElementsAre("a", "c.txt [Overlay (renamed)]", "l", "m.txt [Overlay (renamed)]"));

  // Nothing changes for the same name, and the answer is the path.
  EXPECT_EQ(must(staging->rename(staging.volume, "/c.txt", "c.txt")).affected_path, "/c.txt");
  EXPECT_EQ(changes_of(*staging).size(), 3U);
  // The old path answers no more.
  EXPECT_EQ(error_of(staging->rename(staging.volume, "/b.txt", "d.txt")), "Path not found in APFS volume: /b.txt");
}

TEST(StagedRename, RefusesTheRootLinksAndTakenNames) {
  StagingArea staging(documents());
  must(staging->save_text(staging.volume, "/work.txt", "only copy"));
  must(staging->create_folder(staging.volume, "/", "w"));
  must(staging->save_text(staging.volume, "/w/inside.txt", "only copy too"));
  const auto before = changes_of(*staging);

  // The taken names cover a staged file and folder and the volume's folder and link. Renaming /l
  // fails on its content instead, since m is free.
  const struct {
    const char* path;
    const char* name;
    std::string error;
  } cases[] = {
      {"/", "x", "Birim kökü yeniden adlandırılamaz."},
      {"/b.txt", "work.txt", "'work.txt' adında bir öğe zaten var."},
      {"/a", "w", "'w' adında bir öğe zaten var."},
      {"/work.txt", "a", "'a' adında bir öğe zaten var."},
      {"/work.txt", "l", "'l' adında bir öğe zaten var."},
      {"/b.txt", "l", "'l' adında bir öğe zaten var."},
      {"/l", "m", "Could not read file content for safe overlay rename."},
      {"/missing", "m", "Path not found in APFS volume: /missing"},
      {"/b.txt", "a/b", "Geçersiz dosya/klasör adı: 'a/b'"},
  };
  for (const auto& [path, name, error] : cases)
    EXPECT_EQ(error_of(staging->rename(staging.volume, path, name)), error) << path << " " << name;
  EXPECT_EQ(changes_of(*staging), before);
  EXPECT_EQ(staged_text(*staging, "/work.txt"), "only copy");
}

TEST(StagedRename, AFolderTakesAlongWhatTheMergedViewShows) {
  StagingArea staging(documents());
  // One change of each sort below the folder: an edited file, a new one, a deletion and an empty
  // folder. The rename must bring their combined result to the new name.
  must(staging->save_text(staging.volume, "/a/x.txt", "edited x"));
  must(staging->save_text(staging.volume, "/a/sub/new.txt", "new"));
  must(staging->remove(staging.volume, "/a/sub/y.txt"));
  must(staging->create_folder(staging.volume, "/a", "empty"));

  EXPECT_EQ(must(staging->rename(staging.volume, "/a", "z")).affected_path, "/z");
  EXPECT_THAT(listing_of(staging, "/"), ElementsAre("z [Overlay (+Yeni)]", "b.txt", "l"));
  EXPECT_THAT(listing_of(staging, "/z"),
              ElementsAre("empty [Overlay (+Yeni)]", "sub [Overlay (+Yeni)]", "x.txt [Overlay (renamed)]"));
  // y.txt was deleted before the rename and must not come back from the volume under the new name.
  EXPECT_THAT(listing_of(staging, "/z/sub"), ElementsAre("new.txt [Overlay (renamed)]"));
  EXPECT_THAT(listing_of(staging, "/a"), ElementsAre("error: Path not found in APFS volume: /a"));
  EXPECT_EQ(staged_text(*staging, "/z/x.txt"), "edited x");
  // What was staged below the old folder moved with it rather than being applied twice.
  EXPECT_THAT(changes_of(*staging),
              ElementsAre("/a deleted", "/z mkdir", "/z/empty mkdir", "/z/sub mkdir",
                          "/z/sub/new.txt renamed (3) <- /a/sub/new.txt", "/z/x.txt renamed (8) <- /a/x.txt"));

  // A folder that only the overlay has is a folder like any other.
  EXPECT_EQ(must(staging->rename(staging.volume, "/z", "again")).affected_path, "/again");
  EXPECT_EQ(staged_text(*staging, "/again/sub/new.txt"), "new");
  EXPECT_THAT(listing_of(staging, "/again"),
              ElementsAre("empty [Overlay (+Yeni)]", "sub [Overlay (+Yeni)]", "x.txt [Overlay (renamed)]"));
  // The volume has no /z, so dropping the staged folder is enough to make the path unknown.
  EXPECT_THAT(listing_of(staging, "/z"), ElementsAre("error: Path not found in APFS volume: /z"));
}

}  // namespace
}  // namespace brackwen::test
