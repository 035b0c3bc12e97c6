/*
 * Stages edits over a volume, then checks the merged listing that the user sees and the tree that
 * apply writes to a host folder. Apply copies the staged folders and files out, answers how many
 * it covered, and leaves the overlay ready for another run. Host files are replaced only with a
 * consent obtained beforehand through agreed_to, while a file where a folder goes, or the reverse,
 * stops it regardless. The last test runs a chain of edits on an image file and compares its
 * digest before and after.
 */
#include "app/overlay/overlay_fixture.h"
#include "brackwen-core/container/raw_source.h"
#include "support/appearing_file.h"
#include "support/consent.h"

namespace brackwen::test {
namespace {

using testing::ElementsAre;

namespace fs = std::filesystem;

// Folders come before files, each group sorted by name, and staged entries take their place among
// the volume's: New falls between Apps and Zed. The removed docs shows nowhere.
TEST(MergedListing, StagedEntriesJoinAndReplaceTheVolumes) {
  ImageBuilder builder;
  builder.volume("Data").folder("/Apps").folder("/Zed").file("/a.txt", "volume a").file("/docs/d.txt", "d");
  StagingArea staging(open_container(builder));
  must(staging->create_folder(staging.volume, "/", "New"));
  must(staging->create_folder(staging.volume, "/Apps", "b"));
  must(staging->save_text(staging.volume, "/a.txt", "staged a, longer"));
  must(staging->save_text(staging.volume, "/Apps/b/c.txt", "deep"));
  must(staging->remove(staging.volume, "/docs"));

  EXPECT_THAT(listing_of(staging, "/"),
              ElementsAre("Apps", "New [Overlay (+Yeni)]", "Zed", "a.txt [Overlay (modified)]"));
  EXPECT_THAT(listing_of(staging, "/Apps"), ElementsAre("b [Overlay (+Yeni)]"));
  EXPECT_THAT(listing_of(staging, "/Apps/b"), ElementsAre("c.txt [Overlay (modified)]"));

  const auto merged = must(staging->list(staging.volume, "/"));
  const EntryRecord& folder = merged[1];
  EXPECT_EQ(folder.path, "/New");
  EXPECT_EQ(folder.kind, EntryKind::Directory);
  // 493 is octal 0755, the rights that the permission string spells out; the file's 420 below is
  // octal 0644.
  EXPECT_EQ(folder.mode, 493);
  EXPECT_EQ(folder.permissions, "drwxr-xr-x");
  EXPECT_TRUE(folder.modified_iso);
  const EntryRecord& file = merged[3];
  EXPECT_EQ(file.kind, EntryKind::File);
  EXPECT_EQ(file.size_bytes, 16U);
  EXPECT_EQ(file.alloced_bytes, 16U);
  EXPECT_EQ(file.mode, 420);
  EXPECT_EQ(file.inode, 0U);
  EXPECT_FALSE(file.created_iso);

  // The answer has two levels: empty when nothing is staged for the path, as for /Zed, otherwise a
  // result with the entry or an error, as for a file below the removed /docs. The lookup ignores
  // case and the entry keeps the staged spelling.
  const auto details = staging->staged_details(staging.volume, "/A.TXT");
  ASSERT_TRUE(details && *details);
  EXPECT_EQ((*details)->entry.path, "/a.txt");
  EXPECT_EQ((*details)->entry.compression_label, "Overlay");
  EXPECT_EQ((*details)->entry.size_bytes, 16U);
  EXPECT_FALSE((*details)->entry.modified_iso);
  const auto folder_details = staging->staged_details(staging.volume, "/new");
  ASSERT_TRUE(folder_details && *folder_details);
  EXPECT_EQ((*folder_details)->nlink_or_children, 0);
  EXPECT_FALSE(staging->staged_details(staging.volume, "/Zed"));
  EXPECT_EQ(error_of(*staging->staged_details(staging.volume, "/docs/d.txt")),
            "Path not found in APFS volume: /docs/d.txt");
}

TEST(ApplyOverlay, WritesStagedFoldersAndFilesAndCanBeRepeated) {
  StagingArea staging;
  TempFolder host;
  must(staging->create_folder(staging.volume, "/", "x"));
  must(staging->create_folder(staging.volume, "/x", "y"));
  must(staging->save_text(staging.volume, "/z.txt", "first"));
  // Folders count as well as files: x, x/y and z.txt. The repeat below also answers 3, with both
  // folders already there.
  EXPECT_EQ(must(staging->apply(host / "out", ProtectedPath())), 3U);
  EXPECT_EQ(tree_of(host / "out"), (Tree{{"x", "<folder>"}, {"x/y", "<folder>"}, {"z.txt", "first"}}));

  must(staging->save_text(staging.volume, "/z.txt", "second"));
  EXPECT_EQ(error_of(staging->apply(host / "out", ProtectedPath())), "1 existing file would be replaced: z.txt")
      << "folders are merged, files are not replaced unasked";
  EXPECT_EQ(read_text(host / "out/z.txt"), "first");
  const auto apply = [&](const ReplaceConsent& consent) {
    return staging->apply(host / "out", ProtectedPath(), consent);
  };
  EXPECT_EQ(must(apply(agreed_to(apply))), 3U);
  EXPECT_EQ(read_text(host / "out/z.txt"), "second");
  EXPECT_EQ(changes_of(*staging).size(), 3U);  // the overlay stays as it was

  ImageBuilder builder;
  builder.volume("Data").file("/a", "a");
  StagingArea deletions_only(open_container(builder));
  must(deletions_only->remove(deletions_only.volume, "/a"));
  // A deletion has nothing to write, so an overlay that holds nothing else succeeds with 0.
  EXPECT_EQ(must(deletions_only->apply(host / "empty", ProtectedPath())), 0U);
  EXPECT_EQ(tree_of(host / "empty"), Tree{});
}

// A name ending in .part is an ordinary name on both sides: the staged a.part comes out beside a,
// and the user's b.part survives the writing of b. A temporary file named by appending .part would
// break this.
TEST(ApplyOverlay, NeverDisturbsAPartFileAndStopsAtAMissingCopy) {
  StagingArea staging;
  TempFolder host;
  write_text(host / "b.part", "the user's own");
  must(staging->save_text(staging.volume, "/a", "a"));
  must(staging->save_text(staging.volume, "/a.part", "staged a.part"));
  must(staging->save_text(staging.volume, "/b", "b"));
  EXPECT_EQ(must(staging->apply(host.path(), ProtectedPath())), 3U);
  EXPECT_EQ(tree_of(host.path()),
            (Tree{{"a", "a"}, {"a.part", "staged a.part"}, {"b", "b"}, {"b.part", "the user's own"}}));

  must(staging->save_text(staging.volume, "/c", "c"));
  // Takes the copy away behind the overlay's back: /c is still among the changes, but its content
  // can't be read.
  fs::remove(staging->find_staged_file("/c")->host_path);
  EXPECT_EQ(error_of(staging->apply(host / "second", ProtectedPath())),
            HostError(std::errc::no_such_file_or_directory).message());
  // Nothing is rolled back: a was written before the failure at c and stays.
  EXPECT_EQ(read_text(host / "second/a"), "a");
  EXPECT_FALSE(fs::exists(host / "second/c"));
}

// What the host holds is found before anything is written: unasked, the apply is refused whole, and the paths are
// named as the page shows them to the user.
TEST(ApplyOverlay, ReplacesOnlyWhenAskedAndNeverWhatAppearsMeanwhile) {
  StagingArea staging;
  for (const char* folder : {"new", "d", "e"}) must(staging->create_folder(staging.volume, "/", folder));
  for (const char* path : {"/a.txt", "/d/b.txt", "/c.txt", "/e/1", "/e/2", "/e/3", "/e/4"}) {
    must(staging->save_text(staging.volume, path, std::string("staged ") + path));
  }
  const Tree staged_tree = [&] {
    TempFolder clean;
    must(staging->apply(clean.path(), ProtectedPath()));
    return tree_of(clean.path());
  }();

  struct Case {
    Tree existing;
    std::string refusal;
    bool in_the_way = false;  ///< Refused also when asked to replace.
  };
  // Refusals name paths in sorted order, whatever the order of staging, and stop after five: of 7
  // files a.txt to e/2 are named, and 7 - 5 leaves "and 2 more". d/other is not staged, so it is
  // not counted.
  const Case cases[] = {
      {{{"a.txt", "HOST VERSION - do not lose"}}, "1 existing file would be replaced: a.txt"},
      {{{"a.txt", "1"}, {"d/b.txt", "2"}, {"c.txt", "3"}, {"d/other", "kept"}},
       "3 existing files would be replaced: a.txt, c.txt, d/b.txt"},
      {{{"new", "a file where a folder goes"}, {"d", "another"}},
       "2 files stand where folders go, and are not replaced by a folder: d, new",
       true},
      {{{"e/1/inner", "a folder where a file goes"}},
       "1 folder stands where a file goes, and a folder is never replaced: e/1",
       true},
      {{{"a.txt", "1"}, {"c.txt", "2"}, {"d/b.txt", "3"}, {"e/1", "4"}, {"e/2", "5"}, {"e/3", "6"}, {"e/4", "7"}},
       "7 existing files would be replaced: a.txt, c.txt, d/b.txt, e/1, e/2, and 2 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    TempFolder host;
    for (const auto& [path, content] : c.existing) write_text(host / path, content);
    const Tree before = tree_of(host.path());
    EXPECT_EQ(error_of(staging->apply(host.path(), ProtectedPath())), c.refusal);
    EXPECT_EQ(tree_of(host.path()), before) << "nothing is written";
    const auto apply = [&](const ReplaceConsent& consent) {
      return staging->apply(host.path(), ProtectedPath(), consent);
    };
    // Consent lets files replace files; a clash of file and folder is refused in the same words
    // with it.
    if (c.in_the_way) {
      EXPECT_EQ(error_of(apply(agreed_to(apply))), c.refusal);
      EXPECT_EQ(tree_of(host.path()), before) << "nothing is written";
      continue;
    }
    EXPECT_EQ(must(apply(agreed_to(apply))), 10U);
    Tree expected = staged_tree;
    // emplace leaves a key alone that is already there, so replaced paths keep their staged
    // content and the host's other entries join: in the second case a.txt stays "staged /a.txt"
    // and d/other comes in as "kept".
    for (const auto& [path, content] : before) expected.emplace(path, content);
    EXPECT_EQ(tree_of(host.path()), expected);
  }

  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "with replace" : "without");
    TempFolder host;
    if (replace) write_text(host / "a.txt", "old");
    const auto apply = [&](const ReplaceConsent& consent) {
      return staging->apply(host.path(), ProtectedPath(), consent);
    };
    // Taken before the appearing file is set up; in the other order d/b.txt could become part of
    // what was agreed to.
    const ReplaceConsent consent = replace ? agreed_to(apply) : ReplaceConsent{};
    const AppearingFile appearing(host / "d/b.txt", "the user's, new meanwhile");
    EXPECT_EQ(error_of(apply(consent)), "1 file appeared while the changes were applied and was not replaced: d/b.txt");
    // The error does not mean that nothing was written: the other staged entries are there, in the
    // second round also the a.txt that was agreed to.
    Tree expected = staged_tree;
    expected["d/b.txt"] = "the user's, new meanwhile";
    EXPECT_EQ(tree_of(host.path()), expected) << "the rest is written";
  }
}

// A run of edits as a user makes them, on an image file that must come out of it unchanged.
TEST(ApplyOverlay, AnEditedImageGivesTheExpectedTreeAndStaysAsItWas) {
  TempFolder host;
  ImageBuilder builder;
  builder.volume("Data")
      .file("/docs/report.txt", "report")
      .file("/docs/drafts/one.txt", "one")
      .symlink("/docs/latest", "report.txt")
      .file("/photos/cat.jpg", Content::noise(300000))
      .file("/notes.txt", "notes")
      .file("/old.txt", "old");
  builder.build().save(host / "disk.img");
  const std::string image_digest = sha256_of_file(host / "disk.img");
  write_text(host / "import/from-host.txt", "host file");

  const RawSource raw = must(open_container_at_path(host / "disk.img"));
  const auto overlay = must(Overlay::create(raw.summary().container.uuid, host.path()));
  const Volume volume = must(raw.container->open_volume(0));
  const auto strings = [](std::initializer_list<std::string> items) { return std::vector<std::string>(items); };
  must(overlay->create_folder(volume, "/", "Projects"));
  must(overlay->save_text(volume, "/Projects/plan.txt", "plan"));
  must(overlay->save_text(volume, "/docs/drafts/two.txt", "two"));
  // The folder takes its staged two.txt along, and the steps after this one must address it as
  // /papers.
  must(overlay->rename(volume, "/docs", "papers"));
  must(overlay->transfer(volume, strings({"/photos/cat.jpg", "/notes.txt"}), "/Projects", "move"));
  must(overlay->transfer(volume, strings({"/papers/report.txt"}), "", "duplicate"));
  must(overlay->remove(volume, "/old.txt"));
  must(overlay->import(volume, "/Projects", strings({(host / "import").string()})));

  // An apply into the image's own folder may not replace it.
  must(overlay->save_text(volume, "/disk.img", "not an image"));
  // With /disk.img staged, applying into the image's folder would write over the image itself. The
  // protected path stops that, and also stops the image being given as the destination.
  EXPECT_EQ(error_of(overlay->apply(host.path(), raw.protected_path)),
            fmt::format("Unsafe output path rejected (path traversal protection): {}", (host / "disk.img").string()));
  EXPECT_EQ(error_of(overlay->apply(host / "disk.img", raw.protected_path)),
            fmt::format("Unsafe output path rejected (path traversal protection): {}", (host / "disk.img").string()));
  // The volume has no /disk.img, so this just drops the staged file, which would otherwise be a
  // thirteenth entry in out.
  must(overlay->remove(volume, "/disk.img"));

  // The 12 are the 11 entries of the tree below and Projects/cat.jpg; the link /docs/latest adds
  // nothing to the count.
  EXPECT_EQ(must(overlay->apply(host / "out", raw.protected_path)), 12U);
  Tree expected = {
      {"Projects", "<folder>"},
      {"Projects/plan.txt", "plan"},
      {"Projects/notes.txt", "notes"},
      {"Projects/import", "<folder>"},
      {"Projects/import/from-host.txt", "host file"},
      {"papers", "<folder>"},
      {"papers/drafts", "<folder>"},
      {"papers/drafts/one.txt", "one"},
      {"papers/drafts/two.txt", "two"},
      {"papers/report.txt", "report"},
      {"papers/report copy.txt", "report"},
  };
  Tree written = tree_of(host / "out");
  // Has to end the test on failure, because the subscript in the next check would insert an empty
  // entry for a missing path.
  ASSERT_TRUE(written.contains("Projects/cat.jpg"));
  EXPECT_EQ(written["Projects/cat.jpg"].size(), 300000U);
  written.erase("Projects/cat.jpg");
  EXPECT_EQ(written, expected);
  EXPECT_EQ(sha256_of_file(host / "disk.img"), image_digest);
}

}  // namespace
}  // namespace brackwen::test
