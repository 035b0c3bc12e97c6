/*
 * Runs the export, transfer and import calls on real folders and judges them by the tree left on
 * disk as well as by the counts, warnings and error texts they return. A MountedFolder supplies
 * both sides: paths below its root are the volume, and `outside` plays the host. A call that may
 * replace files takes a ReplaceConsent, which test::agreed_to derives from the call itself, so
 * such calls are wrapped in lambdas that take the consent. Other programs are staged with
 * AppearingFile or AtTheCommitOf, and refused access with OrdinaryUser. Order matters throughout:
 * a consent is taken before the interfering file is set up, and trees are recorded before the call
 * that may change them.
 */
#include "app/mounted/host_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "mounted_folder.h"
#include "support/appearing_file.h"
#include "support/consent.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::must;
using test::read_text;
using test::sha256_of_file;
using test::TmpfsMount;
using test::tree_of;
using test::write_text;

TEST(MountedExport, CopiesAFileWithItsDigestOrAFolderWithWarnings) {
  const test::MountedFolder volume;
  write_text(volume / "docs/a.txt", "hello");
  write_text(volume / "docs/sub/b.txt", "bb");
  // This file is made unreadable further down. Together with the link and the pipe it gives the
  // folder export three entries that it has to leave out, each for a different reason.
  write_text(volume / "docs/secret.txt", "no");
  fs::create_symlink("a.txt", volume / "docs/link");
  ::mkfifo((volume / "docs/pipe").c_str(), 0644);  // Never waited on.
  const test::TempFolder out;

  // The last flag asks for the digest. The folder `new` does not exist yet, so the export also has
  // to make its destination.
  const ExportSummary file = must(mounted_export_path(*volume.source, 0, "/docs/a.txt", out / "new", true));
  EXPECT_EQ(file.files_exported, 1U);
  EXPECT_EQ(file.bytes_written, 5U);
  EXPECT_EQ(file.sha256, sha256_of_file(volume / "docs/a.txt"));
  EXPECT_EQ(file.destination, (out / "new/a.txt").string());
  // Without a consent an existing file stops the export, and the text names it relative to the
  // destination folder.
  EXPECT_EQ(error_of(mounted_export_path(*volume.source, 0, "/docs/a.txt", out / "new", false)),
            "1 existing file would be replaced: a.txt");
  // agreed_to and the real call share this lambda, so the consent is given for exactly the
  // replacement that is then made.
  const auto again = [&](const ReplaceConsent& consent) {
    return mounted_export_path(*volume.source, 0, "/docs/a.txt", out / "new", false, consent);
  };
  // The digest flag is false in `again`, so even a single file comes back without one.
  EXPECT_EQ(must(again(test::agreed_to(again))).sha256, std::nullopt);

  // A link chosen on its own is no error: the call succeeds with a warning and no files.
  const ExportSummary link = must(mounted_export_path(*volume.source, 0, "/docs/link", out / "link", false));
  EXPECT_THAT(link.warnings, testing::ElementsAre("Skipped standalone symlink: /docs/link")) << "as from an image";
  EXPECT_EQ(link.files_exported, 0U);

  // Root reads files whatever their permission bits say, so without an ordinary user secret.txt
  // would be exported and the expected warning would be missing.
  const test::OrdinaryUser user(volume.folder.path());
  fs::permissions(volume / "docs/secret.txt", fs::perms::none);
  const ExportSummary folder = must(mounted_export_path(*volume.source, 0, "/docs", volume.outside / "tree", true));
  // a.txt and sub/b.txt arrive. secret.txt cannot be opened and the pipe is no regular file, and
  // neither ends the export.
  EXPECT_EQ(folder.files_exported, 2U);
  EXPECT_EQ(folder.dirs_created, 2U);
  EXPECT_EQ(folder.symlinks_exported, 1U);
  // The digest was asked for here too, but it exists for a single file and not for a folder.
  EXPECT_EQ(folder.sha256, std::nullopt);
  EXPECT_EQ(folder.destination, (volume.outside / "tree/docs").string());
  // The order is left open because a folder lists its entries in no fixed order. Paths in these
  // warnings are relative to the exported folder: `secret.txt`, not `docs/secret.txt`.
  EXPECT_THAT(folder.warnings, testing::UnorderedElementsAre(
                                   testing::StartsWith("secret.txt: Permission denied"), testing::StartsWith("pipe: "),
                                   "Symlink 'link' -> 'a.txt' skipped for cross-platform safety"));
  // The whole tree is compared, so an empty or partial file left behind for secret.txt, the pipe
  // or the link would fail here.
  EXPECT_EQ(
      tree_of(volume.outside / "tree"),
      (test::Tree{{"docs", "<folder>"}, {"docs/a.txt", "hello"}, {"docs/sub", "<folder>"}, {"docs/sub/b.txt", "bb"}}));
  EXPECT_EQ(must(mounted_export_path(*volume.source, 0, "/", volume.outside / "root", false)).destination,
            (volume.outside / "root/volume").string())
      << "the root is named after the volume";
}

// As from an image: a hole stays a hole, and each entry keeps its times, the exported folder's too.
TEST(MountedExport, KeepsHolesAndTimes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const test::MountedFolder volume;
  write_text(volume / "docs/sub/b.txt", "bb");
  {
    const std::string data(8192, 'x');
    const int file = ::open((volume / "docs/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    // The only data lies at 5 GiB, which leaves a hole before it from 0 to 5 GiB.
    EXPECT_EQ(::pwrite(file, data.data(), data.size(), 5 * kGiB), static_cast<ssize_t>(data.size()));
    // Extending the size allocates nothing: a second hole runs from 5 GiB + 8192 to 64 GiB. A copy
    // that wrote the zeros out would need the full 64 GiB at the destination.
    EXPECT_EQ(::ftruncate(file, 64 * kGiB), 0);
    ::close(file);
  }
  // Nanoseconds since the epoch: 1'500'000'000'000'000'001 is 1'500'000'000 s and 1 ns. The odd
  // last digits reveal a copy that rounds to microseconds or seconds, and since no two values are
  // equal, times swapped between entries show as well.
  const std::map<std::string, test::EntryTimes> times{
      {"docs", {1'500'000'000'000'000'001, 1'500'000'000'000'000'002}},
      {"docs/sub", {1'400'000'000'123'456'789, 1'400'000'001'000'000'000}},
      {"docs/sub/b.txt", {1'300'000'000'000'000'003, 1'300'000'000'000'000'004}},
      {"docs/sparse", {1'200'000'000'000'000'005, 1'200'000'000'000'000'006}}};
  // Done after everything is written, because creating an entry changes the modification time of
  // the folder that holds it.
  for (const auto& [path, time] : times) test::set_times(volume / path, time);
  const std::vector<std::pair<uint64_t, uint64_t>> data{{5 * kGiB, 8192}};
  // Checks the source first: on a file system that keeps no holes, the comparisons below would say
  // nothing about the export.
  ASSERT_EQ(test::data_stretches(volume / "docs/sparse"), data);

  const test::TempFolder out;
  must(mounted_export_path(*volume.source, 0, "/docs/sparse", out / "alone", false));
  EXPECT_EQ(test::times_of(out / "alone/sparse"), times.at("docs/sparse"));
  EXPECT_EQ(test::data_stretches(out / "alone/sparse"), data);

  must(mounted_export_path(*volume.source, 0, "/docs", out.path(), false));
  // The look over the tree before the write reads the source's entries, and the host may then change their access
  // times: only the modification times stay as they were set.
  for (const auto& [path, time] : times) EXPECT_EQ(test::times_of(out / path).modified, time.modified) << path;
  // The data stretches alone would not show a lost hole at the end, since a file cut off after its
  // data has the same stretches. The size does.
  EXPECT_EQ(fs::file_size(out / "docs/sparse"), 64 * kGiB);
  EXPECT_EQ(test::data_stretches(out / "docs/sparse"), data);
}

TEST(MountedExport, ReplacesOnlyWhenAskedAndNeverWhatAppearsMeanwhile) {
  const test::MountedFolder volume;
  write_text(volume / "docs/a.txt", "new a");
  write_text(volume / "docs/sub/b.txt", "new b");
  write_text(volume / "docs/c.txt", "new c");
  const fs::path out = volume.outside / "out";
  write_text(out / "docs/a.txt", "HOST VERSION - do not lose");
  // The source has a folder `sub`, so this file blocks it. a.txt is an ordinary replacement, and
  // `other` has no counterpart in the source.
  write_text(out / "docs/sub", "a file where a folder goes");
  write_text(out / "docs/other", "kept");
  const test::Tree before = tree_of(out);

  const auto write = [&](const ReplaceConsent& consent) {
    return mounted_export_path(*volume.source, 0, "/docs", out, false, consent);
  };
  // A consent covers files replaced by files. A file in the place of a folder is refused with it
  // as without it, and before a.txt is touched.
  for (const bool replace : {false, true}) {
    EXPECT_EQ(error_of(write(replace ? test::agreed_to(write) : ReplaceConsent{})),
              "1 file stands where a folder goes, and is not replaced by a folder: docs/sub");
    EXPECT_EQ(tree_of(out), before) << "nothing is written";
  }
  fs::remove(out / "docs/sub");
  // With the blocking file gone only a.txt is in the way. c.txt is not on the host yet, and
  // `other` is not in the source, so neither is counted.
  EXPECT_EQ(error_of(mounted_export_path(*volume.source, 0, "/docs", out, false)),
            "1 existing file would be replaced: docs/a.txt");

  const ReplaceConsent agreed = test::agreed_to(write);
  const test::AppearingFile appearing(out / "docs/c.txt", "the user's, new meanwhile");
  const ExportSummary summary = must(write(agreed));
  // The export goes on around the file that appeared and reports it as a warning. An import in the
  // same position returns an error instead.
  EXPECT_THAT(summary.warnings,
              testing::ElementsAre("'docs/c.txt' appeared on the host while the copy ran and was not replaced"));
  EXPECT_EQ(tree_of(out), (test::Tree{{"docs", "<folder>"},
                                      {"docs/a.txt", "new a"},
                                      {"docs/c.txt", "the user's, new meanwhile"},
                                      {"docs/other", "kept"},
                                      {"docs/sub", "<folder>"},
                                      {"docs/sub/b.txt", "new b"}}));
}

// A write into the destination that fails ends a folder export with a text that says what was written, and only
// whole files are left under their names.
TEST(MountedExport, AWriteThatFailsAtTheDestinationEndsTheExport) {
  const test::MountedFolder volume;
  // Six files of 100 KiB are 600 KiB, twice what the 300k mount below holds, so at most three can
  // arrive whole before the space runs out.
  for (int i = 0; i < 6; ++i) write_text(volume / fmt::format("docs/{}.bin", i), std::string(100 * 1024, 'x'));
  struct Case {
    const char* name;
    std::string_view error;
    const char* mount_options;      ///< None for a folder that the user may not write to.
    unsigned long mount_flags = 0;  // NOLINT(google-runtime-int): the call's type
  };
  const Case cases[] = {{"full", "No space left on device", "size=300k,mode=0777"},
                        {"read-only", "Read-only file system", "size=1m", MS_RDONLY},
                        {"forbidden", "Permission denied", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = volume.outside / c.name;
    // The forbidden case needs `docs` to exist beforehand so that its permissions can be cut. The
    // other two need only the mount point.
    fs::create_directories(out / (c.mount_options == nullptr ? "docs" : ""));
    // The mount lasts as long as this variable, which is one pass of the loop, so tree_of below
    // still sees what was written to it.
    const auto mounted =
        c.mount_options != nullptr ? TmpfsMount::at(out, c.mount_options, c.mount_flags) : std::nullopt;
    if (c.mount_options != nullptr && !mounted) GTEST_SKIP() << "no file system can be mounted here";

    // Root may write anywhere but on a read-only file system.
    std::optional<test::OrdinaryUser> user;
    // Read and execute stay so that tree_of can still list the folder; only creating entries in it
    // is refused.
    if (!mounted) {
      user.emplace(volume.folder.path());
      fs::permissions(out / "docs", fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string error = error_of(mounted_export_path(*volume.source, 0, "/docs", out, false));
    test::Tree written = tree_of(out);
    // With the folder itself taken out, the tree holds files only, and its size is the number of
    // files written. In the read-only case there may be no `docs`, and the erase does nothing.
    written.erase("docs");
    for (const auto& [path, content] : written) EXPECT_EQ(content.size(), 100U * 1024) << path << " is whole";
    EXPECT_THAT(error, testing::HasSubstr(std::string(c.error)));
    // The count in the text has to match the disk: with two files left it must say `2 file`.
    // Ending the pattern at `file` lets it match the singular and the plural.
    EXPECT_THAT(error, testing::HasSubstr(fmt::format("Written before the write stopped: {} file", written.size())));
    if (!mounted) fs::permissions(out / "docs", fs::perms::owner_all);
  }
}

// Files wait under temporary names to be flushed together; one whose own name looks like a temporary one must not
// take another's place, whichever the folder lists first.
TEST(MountedExport, NamesThatLookTemporaryArriveAsTheyAre) {
  const test::MountedFolder volume;
  test::Tree files;
  // Each file holds its own name as content, so one that lands in another's place shows in the
  // tree. The plain name is created before its `.part` neighbour for x and after it for y and z.
  for (const char* name : {"x", "x.part", "x.part.part", "y.part", "y", "Z.PART", "z"}) {
    write_text(volume / "docs" / name, name);
    files[fmt::format("docs/{}", name)] = name;
  }
  const fs::path out = volume.outside / "out";
  // files.size() is 7 here. The folder's own entry is added only afterwards, because it does not
  // count as an exported file.
  EXPECT_EQ(must(mounted_export_path(*volume.source, 0, "/docs", out, false)).files_exported, files.size());
  files["docs"] = "<folder>";
  EXPECT_EQ(tree_of(out), files);
}

// One depth limit for every copy: a tree of 41 levels arrives whole, and one deeper than 64 levels is refused before
// anything is written.
TEST(HostCopies, OneDepthLimitIsCheckedBeforeAnythingIsWritten) {
  // One tree lies well within the limit of 64, the other a single level beyond it.
  for (const int levels : {41, 65}) {
    SCOPED_TRACE(levels);
    const test::MountedFolder volume;
    fs::path deep = volume / "top";
    std::string relative = "top";
    // Builds top/1/2/… down to the given level and keeps the same path as text, since the refusal
    // has to quote it. For 65 it ends in the folder `65`, not in the file `f` inside it.
    for (int level = 1; level <= levels; ++level) {
      deep /= fmt::format("{}", level);
      relative += fmt::format("/{}", level);
    }
    write_text(volume / "top/first.txt", "first");
    write_text(deep / "f", "deepest");
    const fs::path out = volume.outside / "out";
    const fs::path host = volume.outside / "host";
    fs::create_directories(volume / "in");
    fs::create_directories(host);
    // The same tree serves as import source on the host and, moved back below, as export and copy
    // source in the volume, so the three calls face equal depths.
    fs::rename(volume / "top", host / "top");
    write_text(host / "a.txt", "a");

    const std::string refusal = fmt::format(
        "'{}' lies more than 64 levels of folders deep, and nothing was written: copy it on its own", relative);
    // a.txt comes first and is not deep at all. If the depth were checked entry by entry while
    // writing, it would already lie in /in when the deep folder is refused.
    const auto imported = mounted_import_files(*volume.source, 0, "/in", {host / "a.txt", host / "top"});
    fs::rename(host / "top", volume / "top");
    const auto exported = mounted_export_path(*volume.source, 0, "/top", out, false);
    // The destination is the folder that already holds `top`, so a copy that succeeds takes a free
    // name beside it.
    const auto copied = mounted_transfer_entries(*volume.source, 0, {"/top"}, "/", "copy");
    if (levels == 65) {
      EXPECT_EQ(error_of(imported), refusal);
      EXPECT_EQ(error_of(exported), refusal);
      EXPECT_THAT(error_of(copied), testing::HasSubstr("lies more than 64 levels of folders deep"));
      EXPECT_TRUE(fs::is_empty(volume / "in"));
      EXPECT_FALSE(fs::exists(out / "top"));
      continue;
    }
    // An import counts files: a.txt, first.txt and f. The 42 folders are not in the number.
    EXPECT_EQ(must(imported).count, 3U);
    EXPECT_EQ(must(exported).dirs_created, 42U) << "the top and 41 levels below it";
    // A transfer counts the entries it was given, so the whole tree is one.
    EXPECT_EQ(must(copied).count, 1U);
    EXPECT_EQ(tree_of(volume / "in/top"), tree_of(volume / "top"));
    EXPECT_EQ(tree_of(out / "top"), tree_of(volume / "top"));
  }
}

TEST(MountedExport, RefusesAFolderIntoItself) {
  const test::MountedFolder volume;
  write_text(volume / "a/b.txt", "");
  // The expected text says that a folder cannot be copied into itself. The source is the folder
  // `a`, and then the volume's root, which contains every destination in the volume.
  EXPECT_EQ(error_of(mounted_export_path(*volume.source, 0, "/a", volume / "a/inner", false)),
            "Bir klasör kendi içine kopyalanamaz.");
  EXPECT_EQ(error_of(mounted_export_path(*volume.source, 0, "/", volume / "a", false)),
            "Bir klasör kendi içine kopyalanamaz.");
  // The destination folder `inner` is made before the refusal, but nothing of the source is copied
  // into it.
  EXPECT_EQ(tree_of(volume / "a"), (test::Tree{{"b.txt", ""}, {"inner", "<folder>"}}));
}

TEST(MountedTransfer, CopiesTakeFreeCopyNames) {
  const test::MountedFolder volume;
  for (const char* name : {"report.pdf", ".profile", "archive.tar.gz", "Makefile"})
    write_text(volume / "a" / name, name);
  const MountedSource& source = *volume.source;
  // The cases build on each other: the second copy of report.pdf gets `copy 2` because the first
  // took `copy`. The word goes before the last extension only, so archive.tar.gz becomes
  // `archive.tar copy.gz`, and the leading dot of .profile starts no extension.
  const std::vector<std::pair<std::string, std::string>> cases = {{"/a/report.pdf", "/a/report copy.pdf"},
                                                                  {"/a/report.pdf", "/a/report copy 2.pdf"},
                                                                  {"/a/.profile", "/a/.profile copy"},
                                                                  {"/a/archive.tar.gz", "/a/archive.tar copy.gz"},
                                                                  {"/a/Makefile", "/a/Makefile copy"}};
  for (const auto& [from, to] : cases) {
    const TransferOutcome outcome = must(mounted_transfer_entries(source, 0, {from}, "/a", "copy"));
    EXPECT_EQ(outcome.affected_path, to);
    EXPECT_EQ(outcome.count, 1U);
  }
  // The destination `/` is ignored for a duplicate. The number is 2 because the cases above
  // already made `Makefile copy`.
  EXPECT_EQ(must(mounted_transfer_entries(source, 0, {"/a/Makefile"}, "/", "duplicate")).affected_path,
            "/a/Makefile copy 2")
      << "a duplicate stays beside its original";
  // The folder goes into its own parent, where `a` is taken. It brings the copies made above
  // along, which the next check reads.
  EXPECT_EQ(must(mounted_transfer_entries(source, 0, {"/a"}, "/", "copy")).affected_path, "/a copy");
  EXPECT_EQ(read_text(volume / "a copy/report copy.pdf"), "report.pdf");
  // The function answers whether a name is taken. When every name is, the search ends with no
  // result instead of running on.
  EXPECT_EQ(free_copy_name("x", [](const std::string&) { return true; }), std::nullopt);
  // With all names but `x.copy` taken, the search gets past the ` copy` forms and settles on this
  // one.
  EXPECT_EQ(free_copy_name("x", [](const std::string& name) { return name != "x.copy"; }), "x.copy");
}

TEST(MountedTransfer, MovesWithoutReplacingAndNeverIntoThemselves) {
  const test::MountedFolder volume;
  write_text(volume / "a/x", "from a");
  write_text(volume / "a/b/keep", "");
  write_text(volume / "c/x", "already in c");
  fs::create_symlink("nowhere", volume / "d");
  const MountedSource& source = *volume.source;

  // Moving an entry into the folder that already holds it does nothing: the count is 0, and the
  // affected path is the folder, without the trailing slash it was given with.
  const TransferOutcome same = must(mounted_transfer_entries(source, 0, {"/a/x"}, "/a/", "move"));
  EXPECT_EQ(same.count, 0U);
  EXPECT_EQ(same.affected_path, "/a");
  // /c already has an `x`, so the moved file takes a free copy name and the file there keeps its
  // content.
  EXPECT_EQ(must(mounted_transfer_entries(source, 0, {"/a/x"}, "/c", "move")).affected_path, "/c/x copy");
  EXPECT_EQ(read_text(volume / "c/x"), "already in c");
  // The name moves along as it stands: `x copy` is free in the root, and the file does not go back
  // to `x`.
  EXPECT_EQ(must(mounted_transfer_entries(source, 0, {"/c/x copy"}, "/", "move")).affected_path, "/x copy");
  // The texts below say, in turn: a folder cannot be moved or copied into itself, the volume's
  // root cannot be moved or copied, and the destination is not a valid folder.
  EXPECT_EQ(error_of(mounted_transfer_entries(source, 0, {"/a"}, "/a/b", "move")),
            "Bir klasör kendi içine taşınamaz veya kopyalanamaz.");
  EXPECT_EQ(error_of(mounted_transfer_entries(source, 0, {"/"}, "/a", "copy")),
            "Güvenlik kalkanı: Birim kökü taşınamaz veya kopyalanamaz.");
  // `d` is a link that points nowhere, so it is no folder to copy into, and the refused call must
  // not turn it into one.
  EXPECT_EQ(error_of(mounted_transfer_entries(source, 0, {"/a"}, "/d", "copy")), "Hedef yol geçerli bir klasör değil.");
  EXPECT_EQ(error_of(mounted_transfer_entries(source, 0, {"/a"}, "/a/b/keep", "move")),
            "Hedef yol geçerli bir klasör değil.");
  EXPECT_TRUE(fs::is_symlink(volume / "d"));
}

TEST(MountedTransfer, ACopyThatLeftSomethingOutSaysWhat) {
  const test::MountedFolder volume;
  write_text(volume / "a/ok.txt", "ok");
  write_text(volume / "a/locked.txt", "locked");
  const test::OrdinaryUser user(volume.folder.path());
  fs::permissions(volume / "a/locked.txt", fs::perms::none);
  // A transfer that had to leave a file out returns an error, where an export only warns. The path
  // is the one in the copy, with the name the copy took: `a copy/locked.txt`.
  EXPECT_THAT(error_of(mounted_transfer_entries(*volume.source, 0, {"/a"}, "/", "copy")),
              testing::StartsWith("Öğe kopyalanamadı: a copy/locked.txt: Permission denied"));
}

// Between file systems a move copies; what could not be copied keeps its source in place.
TEST(MountedTransfer, AMoveBetweenFileSystemsLosesNothing) {
  const test::MountedFolder volume;
  write_text(volume / "src/a.txt", "a");
  write_text(volume / "src/sub/b.txt", "b");
  write_text(volume / "src/locked.txt", "locked");
  write_text(volume / "single.txt", "single");
  // A mount inside the volume is a separate file system, and a rename cannot cross into it, so
  // moves to /other have to copy and then remove.
  const auto other = TmpfsMount::at(volume / "other");
  if (!other) GTEST_SKIP() << "no file system can be mounted here";
  const test::Tree before = tree_of(volume / "src");
  {
    const test::OrdinaryUser user(volume.folder.path());
    fs::permissions(volume / "src/locked.txt", fs::perms::none);
    EXPECT_THAT(error_of(mounted_transfer_entries(*volume.source, 0, {"/src"}, "/other", "move")),
                testing::StartsWith("Öğe taşınamadı: src/locked.txt: Permission denied"));
    EXPECT_TRUE(fs::is_empty(volume / "other")) << "the partial copy is gone again";
  }
  // tree_of reads each file's content, so the locked file has to be readable again before the
  // source is compared.
  fs::permissions(volume / "src/locked.txt", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(tree_of(volume / "src"), before);

  // A link is not copied, so removing the source would lose it. The move fails and names it, and
  // the link is taken away again so that the last move can succeed.
  fs::create_symlink("a.txt", volume / "src/link");
  EXPECT_THAT(error_of(mounted_transfer_entries(*volume.source, 0, {"/src"}, "/other", "move")),
              testing::StartsWith("Öğe taşınamadı: src/link: "));
  fs::remove(volume / "src/link");

  const TransferOutcome moved =
      must(mounted_transfer_entries(*volume.source, 0, {"/src", "/single.txt"}, "/other", "move"));
  // Two entries were given, so the count is 2, although `src` holds three files.
  EXPECT_EQ(moved.count, 2U);
  EXPECT_FALSE(fs::exists(volume / "src") || fs::exists(volume / "single.txt"));
  EXPECT_EQ(tree_of(volume / "other/src"), before);
  EXPECT_EQ(read_text(volume / "other/single.txt"), "single");
}

/// While it lives, `act` runs once just before a file named `name` (any, when empty) takes its name: a program working
/// on the host at the moment a copy commits.
class AtTheCommitOf {
 public:
  // The hook is static and captures `this`, so it must not outlive the object: the destructor
  // clears it, and copying is ruled out because the copy's destructor would clear it for both.
  AtTheCommitOf(std::string name, std::function<void(std::string_view)> act)
      : name_(std::move(name)), act_(std::move(act)) {
    AtomicFile::set_before_commit_for_testing([this](const OpenFolder&, std::string_view committed) {
      if (done_ || (!name_.empty() && committed != name_)) return;
      // Set before act_ runs, so a commit that act_ itself causes cannot start it a second time.
      done_ = true;
      act_(committed);
    });
  }
  AtTheCommitOf(const AtTheCommitOf&) = delete;
  AtTheCommitOf& operator=(const AtTheCommitOf&) = delete;
  // Clears the hook instead of putting an earlier one back, so two of these must not live at once.
  ~AtTheCommitOf() { AtomicFile::set_before_commit_for_testing({}); }

 private:
  std::string name_;
  std::function<void(std::string_view)> act_;
  bool done_ = false;
};

/// An editor's save: the new content under another name, then renamed over the old.
void save_as_an_editor_does(const fs::path& path, std::string_view content) {
  write_text(path.string() + ".saving", content);
  // The rename puts a different file under the old name, as opposed to new bytes in the same file,
  // and leaves no `.saving` entry in the trees compared later.
  fs::rename(path.string() + ".saving", path);
}

// Between file systems a move copies and then removes: what takes a source's place, or arrives in a moved folder,
// while it is copied was never copied, and is kept at the source and named.
TEST(MountedTransfer, AMoveRemovesOnlyWhatItCopiedAsItWas) {
  struct Case {
    std::string name;
    std::string moved;
    std::string commit;  ///< The copied file at whose commit the host changes.
    std::function<void(const fs::path& volume)> meanwhile;
    test::Tree source_after;  ///< Below the volume: what the move leaves at the source.
    std::string kept;         ///< The paths that the failure names.
  };
  const Case cases[] = {
      {"a file saved over while it is copied",
       "/single.txt",
       "single.txt",
       [](const fs::path& volume) { save_as_an_editor_does(volume / "single.txt", "saved meanwhile"); },
       {{"single.txt", "saved meanwhile"}},
       "single.txt"},
      {"a folder's file saved over and a file added",
       "/src",
       "a.txt",
       [](const fs::path& volume) {
         // Both changes come when a.txt commits. The destination is still expected to hold the old
         // `b`, so b.txt must have been read by then, and the save must not be mistaken for what
         // was copied.
         save_as_an_editor_does(volume / "src/sub/b.txt", "saved meanwhile");
         write_text(volume / "src/new.txt", "added meanwhile");
       },
       {{"src", "<folder>"},
        {"src/new.txt", "added meanwhile"},
        {"src/sub", "<folder>"},
        {"src/sub/b.txt", "saved meanwhile"}},
       "src/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::MountedFolder volume;
    write_text(volume / "src/a.txt", "a");
    write_text(volume / "src/sub/b.txt", "b");
    write_text(volume / "src/c.txt", "c");
    write_text(volume / "single.txt", "single");
    const auto other = TmpfsMount::at(volume / "other");
    if (!other) GTEST_SKIP() << "no file system can be mounted here";
    // Reduces a tree of the whole volume to the moved entry: for `/src` it keeps the paths that
    // start with `src` and drops single.txt and `other`.
    const auto moved_part = [&](test::Tree tree) {
      std::erase_if(tree, [&](const auto& entry) { return !entry.first.starts_with(c.moved.substr(1)); });
      return tree;
    };
    const test::Tree copied = moved_part(tree_of(volume.root));

    std::string error;
    {
      // The inner block ends the hook before the checks, while `error` lives on outside it.
      const AtTheCommitOf seam(c.commit, [&](std::string_view) { c.meanwhile(volume.root); });
      error = error_of(mounted_transfer_entries(*volume.source, 0, {c.moved}, "/other", "move"));
    }
    EXPECT_THAT(error, testing::HasSubstr("changed or arrived at the source while it was moved"));
    for (const auto& [path, content] : c.source_after) {
      // Folders such as src/sub remain only because they still hold something; the text has to
      // name the files.
      if (content != "<folder>") {
        EXPECT_THAT(error, testing::HasSubstr(path)) << "named";
      }
    }
    EXPECT_EQ(moved_part(tree_of(volume.root)), c.source_after);
    // Paths below /other have the same form as those below the root, such as `src/sub/b.txt`, so
    // the tree recorded before the move can be compared directly.
    EXPECT_EQ(tree_of(volume / "other"), copied) << "what was copied arrived whole, as it was";
  }
}

// A failed move undoes only what it wrote: what another program puts into the folder that the move made is kept, and
// the source stays whole.
TEST(MountedTransfer, AFailedMoveRemovesOnlyWhatItWrote) {
  const test::MountedFolder volume;
  write_text(volume / "src/a.txt", "a");
  write_text(volume / "src/sub/b.txt", "b");
  write_text(volume / "src/z.txt", "z");
  const auto other = TmpfsMount::at(volume / "other");
  if (!other) GTEST_SKIP() << "no file system can be mounted here";
  const test::Tree before = tree_of(volume / "src");
  std::string taken;  // The name that another program takes just before the move's file would.
  {
    // An empty name matches whichever file commits first. The test therefore does not depend on
    // the order of the copy and records the name it got.
    const AtTheCommitOf seam("", [&](std::string_view name) {
      taken = name;
      // The other program's file has to lie exactly where the move is about to put its own: b.txt
      // belongs in `sub`, a.txt and z.txt directly in `src`.
      const fs::path made = name == "b.txt" ? volume / "other/src/sub" : volume / "other/src";
      write_text(made / name, "another program's");
      write_text(volume / "other/src/theirs/note.txt", "another program's");
    });
    EXPECT_THAT(error_of(mounted_transfer_entries(*volume.source, 0, {"/src"}, "/other", "move")),
                testing::AllOf(testing::StartsWith("Öğe taşınamadı: "), testing::HasSubstr("appeared")));
  }
  EXPECT_EQ(tree_of(volume / "src"), before);
  test::Tree theirs{{"src", "<folder>"}, {"src/theirs", "<folder>"}, {"src/theirs/note.txt", "another program's"}};
  // Folders made by the move stay only where they hold something of the other program. If a.txt
  // was taken, src/a.txt and src/theirs remain and src/sub is gone; if b.txt was, src/sub stays to
  // hold it.
  if (taken == "b.txt") {
    theirs.emplace("src/sub", "<folder>");
    theirs.emplace("src/sub/b.txt", "another program's");
  } else {
    theirs.emplace("src/" + taken, "another program's");
  }
  EXPECT_EQ(tree_of(volume / "other"), theirs);
}

TEST(MountedImport, CopiesHostFilesAndFoldersIn) {
  const test::MountedFolder volume;
  const fs::path host = volume.outside;
  write_text(volume / "in/a.txt", "old");
  write_text(host / "a.txt", "new");
  write_text(host / "tree/1", "");
  write_text(host / "tree/2", "");
  write_text(host / "tree/sub/3", "");
  fs::create_directories(host / "empty");
  fs::create_symlink(host / "a.txt", host / "link");
  const MountedSource& source = *volume.source;

  const auto import = [&](const ReplaceConsent& consent) {
    return mounted_import_files(source, 0, "/in", {host / "a.txt", host / "link", host / "tree", host / "empty"},
                                consent);
  };
  const ImportOutcome imported = must(import(test::agreed_to(import)));
  // The four files a.txt, tree/1, tree/2 and tree/sub/3, and the empty folder, which counts as
  // one. Folders that hold files are not counted themselves.
  EXPECT_EQ(imported.count, 5U);
  EXPECT_THAT(imported.warnings, testing::ElementsAre("Skipped link: link"));
  EXPECT_EQ(read_text(volume / "in/a.txt"), "new");
  EXPECT_FALSE(fs::exists(volume / "in/link"));
  EXPECT_TRUE(fs::is_directory(volume / "in/empty"));
  EXPECT_EQ(read_text(volume / "in/tree/sub/3"), "");

  // Refused in turn: a destination that is a file, a folder that contains the destination, and
  // `/`, which has no last part to name the copy after.
  EXPECT_EQ(error_of(mounted_import_files(source, 0, "/in/a.txt", {host / "a.txt"})),
            "Hedef yol geçerli bir klasör değil.");
  EXPECT_EQ(error_of(mounted_import_files(source, 0, "/in", {volume.root})), "Bir klasör kendi içine kopyalanamaz.");
  EXPECT_EQ(error_of(mounted_import_files(source, 0, "/in", {"/"})), "Geçersiz kaynak adı: /");

  const test::OrdinaryUser user(volume.folder.path());
  fs::permissions(host / "tree/sub/3", fs::perms::none);
  const auto import_tree = [&](const ReplaceConsent& consent) {
    return mounted_import_files(source, 0, "/in", {host / "tree"}, consent);
  };
  // A file that cannot be read makes the import fail, and it is named from the chosen folder down.
  EXPECT_THAT(error_of(import_tree(test::agreed_to(import_tree))),
              testing::StartsWith("Öğe kopyalanamadı: tree/sub/3: Permission denied"));
  // A folder that cannot be listed must not arrive as if it were empty.
  fs::permissions(host / "empty", fs::perms::none);
  EXPECT_THAT(error_of(mounted_import_files(source, 0, "/in", {host / "empty"})),
              testing::StartsWith("Öğe kopyalanamadı: empty: Permission denied"));
}

// Only files and folders are copied in; each link, FIFO and socket is named, whether chosen or inside a chosen folder.
TEST(MountedImport, NamesWhatItLeavesOut) {
  const test::MountedFolder volume;
  const fs::path host = volume.outside;
  write_text(host / "d/file.txt", "file");
  fs::create_symlink(host / "d/file.txt", host / "d/link");
  write_text(host / "d/sub/inner.txt", "inner");
  // This link leads back to the folder it lies in, so an import that followed links would never
  // reach an end.
  fs::create_directory_symlink(host / "d", host / "d/sub/loop");
  ASSERT_EQ(::mkfifo((host / "d/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((host / "fifo").c_str(), 0600), 0);
  fs::create_directories(volume / "in");

  // d/link is met twice, inside `d` and as a choice of its own. Hence two warnings: `d/link` from
  // the folder down, and plain `link` for the chosen one.
  const auto imported =
      must(mounted_import_files(*volume.source, 0, "/in", {host / "d", host / "fifo", host / "d/link"}));
  EXPECT_EQ(imported.count, 2U);
  std::vector<std::string> warnings = imported.warnings;
  // Sorted because the order in which a folder lists its entries is not fixed.
  std::ranges::sort(warnings);
  EXPECT_THAT(warnings, testing::ElementsAre("Skipped FIFO or socket: d/fifo", "Skipped FIFO or socket: fifo",
                                             "Skipped link: d/link", "Skipped link: d/sub/loop", "Skipped link: link"));
  EXPECT_EQ(
      tree_of(volume / "in"),
      (test::Tree{{"d", "<folder>"}, {"d/file.txt", "file"}, {"d/sub", "<folder>"}, {"d/sub/inner.txt", "inner"}}));
}

TEST(MountedImport, ReplacesOnlyWhenAskedAndNeverWhatAppearsMeanwhile) {
  const test::MountedFolder volume;
  const fs::path host = volume.outside / "chosen";
  write_text(host / "a.txt", "new a");
  write_text(host / "d/b.txt", "new b");
  write_text(host / "d/sub/c.txt", "new c");
  write_text(host / "d/e.txt", "new e");
  write_text(volume / "in/a.txt", "HOST VERSION - do not lose");
  write_text(volume / "in/d/b.txt", "the user's b");
  write_text(volume / "in/d/sub", "a file where a folder goes");
  write_text(volume / "in/d/other", "kept");
  const test::Tree before = tree_of(volume / "in");
  const std::vector<fs::path> chosen = {host / "a.txt", host / "d"};

  const auto import = [&](const ReplaceConsent& consent) {
    return mounted_import_files(*volume.source, 0, "/in", chosen, consent);
  };
  // As with an export, a consent does not let a folder take the place of a file, and a.txt, though
  // it comes first, stays unwritten.
  for (const bool replace : {false, true}) {
    EXPECT_EQ(error_of(import(replace ? test::agreed_to(import) : ReplaceConsent{})),
              "1 file stands where a folder goes, and is not replaced by a folder: d/sub");
    EXPECT_EQ(tree_of(volume / "in"), before) << "nothing is written";
  }
  fs::remove(volume / "in/d/sub");
  EXPECT_EQ(error_of(mounted_import_files(*volume.source, 0, "/in", chosen)),
            "2 existing files would be replaced: a.txt, d/b.txt");

  // Taken before d/e.txt is set to appear, so it covers a.txt and d/b.txt only.
  const ReplaceConsent agreed = test::agreed_to(import);
  const test::AppearingFile appearing(volume / "in/d/e.txt", "the user's, new meanwhile");
  EXPECT_EQ(error_of(import(agreed)), "1 file appeared while the files were imported and was not replaced: d/e.txt");
  EXPECT_EQ(tree_of(volume / "in"), (test::Tree{{"a.txt", "new a"},
                                                {"d", "<folder>"},
                                                {"d/b.txt", "new b"},
                                                {"d/e.txt", "the user's, new meanwhile"},
                                                {"d/other", "kept"},
                                                {"d/sub", "<folder>"},
                                                {"d/sub/c.txt", "new c"}}));

  fs::create_directories(volume / "in/folder");
  write_text(host / "folder", "a file where a folder is");
  // a.txt could be replaced under the consent and is listed first, so its unchanged content at the
  // end shows that the refusal of `folder` came before any write.
  write_text(host / "a.txt", "newer a");
  const auto import_in_the_way = [&](const ReplaceConsent& consent) {
    return mounted_import_files(*volume.source, 0, "/in", {host / "a.txt", host / "folder"}, consent);
  };
  EXPECT_EQ(error_of(import_in_the_way(test::agreed_to(import_in_the_way))),
            "1 folder stands where a file goes, and a folder is never replaced: folder")
      << "a folder is never replaced, and the check comes before any write";
  EXPECT_EQ(read_text(volume / "in/a.txt"), "new a");
}

}  // namespace
}  // namespace brackwen
