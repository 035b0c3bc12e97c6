/*
 * Checks that commands which change a host folder touch just the entry they were given and never
 * replace another one, saving over a file being the intended exception. Each test fills a folder,
 * runs commands on it and compares either single files or the whole tree, which also reveals
 * leftovers of a failed write. Error messages are compared as text, Turkish where the command
 * words them itself. One test goes below the commands and calls `rename_entry_in` on an
 * `OpenFolder`, so that it can choose the case rule.
 */
#include "app/mounted/host_writes.h"

#include <sys/stat.h>

#include "mounted_folder.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::must;
using test::read_text;
using test::tree_of;
using test::write_text;

TEST(MountedWrites, CreateFolderMakesOneNewFolder) {
  const test::MountedFolder volume;
  write_text(volume / "a/taken", "");
  // A link that leads nowhere still takes its name. A check that followed links would find nothing
  // there and report the name as free.
  fs::create_symlink("nowhere", volume / "a/dangling");
  const MountedSource& source = *volume.source;
  // Blanks around the name are part of it and are not trimmed.
  EXPECT_EQ(must(mounted_create_folder(source, 0, "/a", " new ")), "/a/ new ");
  EXPECT_TRUE(fs::is_directory(volume / "a/ new "));
  EXPECT_EQ(error_of(mounted_create_folder(source, 0, "/a", "taken")), "'taken' zaten mevcut.");
  EXPECT_EQ(error_of(mounted_create_folder(source, 0, "/a", "dangling")), "'dangling' zaten mevcut.");
  // A slash would turn one name into a path through another folder, so it is refused as a name.
  EXPECT_EQ(error_of(mounted_create_folder(source, 0, "/a", "x/y")), "Geçersiz dosya/klasör adı: 'x/y'");
  // The parent is a file: the name itself is fine, and the failure comes from trying to make the
  // folder there.
  EXPECT_THAT(error_of(mounted_create_folder(source, 0, "/a/taken", "x")),
              testing::StartsWith("Klasör oluşturulamadı: "));
}

TEST(MountedWrites, DeleteRemovesExactlyTheNamedEntry) {
  const test::MountedFolder volume;
  write_text(volume / "a", "plain a");
  // Neighbours whose names differ by a trailing blank: trimming the path would delete "a" instead.
  write_text(volume / "a ", "a with a blank");
  // On Linux a backslash is an ordinary character in a name, not a separator between folders.
  write_text(volume / "a\\b", "backslash");
  write_text(volume / "tree/x/y.txt", "");
  const MountedSource& source = *volume.source;

  EXPECT_TRUE(mounted_delete_entry(source, 0, "/a "));
  EXPECT_TRUE(mounted_delete_entry(source, 0, "/a\\b"));
  // A folder goes together with all that it holds.
  EXPECT_TRUE(mounted_delete_entry(source, 0, "/tree"));
  EXPECT_EQ(tree_of(volume.root), (test::Tree{{"a", "plain a"}}));

  // Three spellings of the root. The guard must compare the resolved path, since a test for "/"
  // alone would let the other two through.
  for (const char* root : {"/", "", "//."}) {
    EXPECT_EQ(error_of(mounted_delete_entry(source, 0, root)), "Güvenlik kalkanı: Birim kökü silinemez.") << root;
  }
  EXPECT_THAT(error_of(mounted_delete_entry(source, 0, "/missing")), testing::StartsWith("No such file"));
  EXPECT_EQ(tree_of(volume.root), (test::Tree{{"a", "plain a"}}));
}

TEST(MountedWrites, RenameNeverReplacesAnything) {
  const test::MountedFolder volume;
  write_text(volume / "a", "plain a");
  write_text(volume / "a ", "a with a blank");
  write_text(volume / "b", "b");
  fs::create_symlink("nowhere", volume / "dangling");
  const MountedSource& source = *volume.source;

  EXPECT_EQ(must(mounted_rename_entry(source, 0, "/a ", "c")), "/c");
  EXPECT_EQ(read_text(volume / "a"), "plain a");
  EXPECT_EQ(read_text(volume / "c"), "a with a blank");
  // "c" is the entry itself: on this volume even a rename to its present name is refused as taken.
  // "dangling" is taken although its target does not exist.
  for (const char* taken : {"b", "dangling", "c"}) {
    EXPECT_EQ(error_of(mounted_rename_entry(source, 0, "/c", taken)),
              fmt::format("'{}' adında bir öğe zaten var.", taken));
  }
  EXPECT_EQ(error_of(mounted_rename_entry(source, 0, "/", "x")), "Birim kökü yeniden adlandırılamaz.");
  EXPECT_EQ(error_of(mounted_rename_entry(source, 0, "/c", "..")), "Geçersiz dosya/klasör adı: '..'");
  EXPECT_EQ(read_text(volume / "b"), "b");
  EXPECT_TRUE(fs::is_symlink(volume / "dangling"));
}

// A folder that folds case finds the entry itself under a new spelling of its name, which is then its own to take;
// another entry under that spelling still refuses it. Such a folder is told here by the rule that it reports, on a
// host folder that compares names exactly.
TEST(MountedWrites, ACaseOnlyRenameIsTheEntrysOwnWhereNamesFold) {
  const test::MountedFolder volume;
  write_text(volume / "ren-a.txt", "a");
  // On a host that compares names exactly, a change of case is an ordinary rename to a free name.
  EXPECT_EQ(must(mounted_rename_entry(*volume.source, 0, "/ren-a.txt", "REN-A.txt")), "/REN-A.txt");
  EXPECT_EQ(tree_of(volume.root), (test::Tree{{"REN-A.txt", "a"}}));
  fs::remove(volume / "REN-A.txt");

  struct Case {
    const char* what;
    // What the folder holds before the rename, as names with contents; `after` is the whole tree
    // expected when it is over.
    test::Tree files;
    const char* linked;  ///< A second name of "x.txt", when not null.
    const char* new_name;
    std::string error;
    test::Tree after;
  };
  const std::vector<Case> cases = {
      {"a new spelling", {{"x.txt", "x"}}, nullptr, "X.TXT", "", {{"X.TXT", "x"}}},
      {"another entry's spelling",
       {{"x.txt", "x"}, {"X.TXT", "other"}},
       nullptr,
       "X.TXT",
       "'X.TXT' adında bir öğe zaten var.",
       {{"x.txt", "x"}, {"X.TXT", "other"}}},
      // As a name that another program takes while the entry passes through a name of its own: it goes back.
      {"a spelling taken on the way",
       {{"x.txt", "x"}},
       "X.TXT",
       "X.TXT",
       "'X.TXT' adında bir öğe zaten var.",
       {{"x.txt", "x"}, {"X.TXT", "x"}}},
      {"the same spelling", {{"x.txt", "x"}}, nullptr, "x.txt", "'x.txt' adında bir öğe zaten var.", {{"x.txt", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempFolder root;
    for (const auto& [name, content] : c.files) write_text(root / name, content);
    // A hard link gives both names the same file, so a check of identity alone takes "X.TXT" for
    // the entry itself. The rename must still find the name occupied and leave both names in
    // place.
    if (c.linked != nullptr) fs::create_hard_link(root / "x.txt", root / c.linked);
    const OpenFolder folder = must(OpenFolder::open(root.path()));
    // The description of "x.txt" is taken before the rename and passed in, which lets the rename
    // tell the entry itself from another one under the new spelling.
    const auto renamed = rename_entry_in(folder, "x.txt", must(folder.describe("x.txt")), c.new_name, NameCase::Folded);
    // A success becomes `std::string()`, so one comparison covers both outcomes.
    EXPECT_EQ(renamed ? std::string() : renamed.error(), c.error);
    EXPECT_EQ(tree_of(root.path()), c.after);
  }
}

TEST(MountedWrites, SavingReplacesTheWholeFileAndKeepsItsPermissions) {
  const test::MountedFolder volume;
  write_text(volume / "notes.txt", "old");
  // Mode 0640, which differs from the usual rights of a new file, so a save that did not carry the
  // rights over would show.
  fs::permissions(volume / "notes.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const MountedSource& source = *volume.source;

  // The result counts bytes, not characters: "new ü" has 5 characters, and "ü" takes 2 bytes in
  // UTF-8, which makes 6.
  EXPECT_EQ(must(mounted_save_text_file(source, 0, "/notes.txt", "new ü")), 6U);
  EXPECT_EQ(read_text(volume / "notes.txt"), "new ü");
  EXPECT_EQ(fs::status(volume / "notes.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Saving to a name that does not exist yet makes the file, and empty text is a valid content of
  // 0 bytes.
  EXPECT_EQ(must(mounted_save_text_file(source, 0, "/fresh.txt", "")), 0U);
  EXPECT_EQ(error_of(mounted_save_text_file(source, 0, "/", "x")), "Kök dizin dosya olarak yazılamaz.");

  {
    // With files held to 2 bytes the 8 bytes of "too long" cannot be written. The block ends the
    // limit before the next steps.
    const test::FileSizeLimit limit(2);
    EXPECT_THAT(error_of(mounted_save_text_file(source, 0, "/notes.txt", "too long")),
                testing::StartsWith("Dosya yazılamadı: "));
  }
  fs::create_directories(volume / "folder/inside");
  // Here the text can be written, and the failure comes later, when the result is to take the
  // place of a folder. That is why the message differs from the one above.
  EXPECT_THAT(error_of(mounted_save_text_file(source, 0, "/folder", "x")),
              testing::StartsWith("Atomik kayıt başarısız: "));
  // "notes.txt" still holds the text of the last good save: the one that failed halfway did not
  // reach it.
  EXPECT_EQ(
      tree_of(volume.root),
      (test::Tree{{"folder", "<folder>"}, {"folder/inside", "<folder>"}, {"fresh.txt", ""}, {"notes.txt", "new ü"}}))
      << "no .vriskpart is left behind";
}

TEST(MountedWrites, ANewFileNeverReplacesAnEntry) {
  const test::MountedFolder volume;
  write_text(volume / "unreadable.txt", "the user's only copy");
  // The file can be neither read nor written, yet its name is taken. Being unable to open it must
  // not count as its being absent.
  fs::permissions(volume / "unreadable.txt", fs::perms::none);
  write_text(volume / "folder/inside", "");
  fs::create_symlink("nowhere", volume / "dangling");
  const MountedSource& source = *volume.source;

  for (const char* taken : {"unreadable.txt", "folder", "dangling"}) {
    EXPECT_EQ(error_of(mounted_create_text_file(source, 0, fmt::format("/{}", taken), "new")),
              fmt::format("'{}' adında bir öğe zaten var.", taken));
  }
  // Read access is given back so that the test itself can check the contents.
  fs::permissions(volume / "unreadable.txt", fs::perms::owner_read);
  EXPECT_EQ(read_text(volume / "unreadable.txt"), "the user's only copy");
  EXPECT_TRUE(fs::is_symlink(volume / "dangling"));

  EXPECT_EQ(must(mounted_create_text_file(source, 0, "/folder/fresh.txt", "new ü")), 6U);
  EXPECT_EQ(read_text(volume / "folder/fresh.txt"), "new ü");
  EXPECT_EQ(error_of(mounted_create_text_file(source, 0, "/", "x")), "Kök dizin dosya olarak yazılamaz.");
  // The whole tree is compared, so the three refused attempts are shown to have added nothing.
  EXPECT_EQ(tree_of(volume.root), (test::Tree{{"dangling", "<link to nowhere>"},
                                              {"folder", "<folder>"},
                                              {"folder/fresh.txt", "new ü"},
                                              {"folder/inside", ""},
                                              {"unreadable.txt", "the user's only copy"}}))
      << "no .vriskpart is left behind";
}

}  // namespace
}  // namespace brackwen
