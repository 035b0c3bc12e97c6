/*
 * Builds small trees in temporary host folders and checks what the read commands say of them:
 * listings, entry details, previews, searches, space totals and exports. Entries are made through
 * host paths, then asked for through a source, a volume index and a path that starts at "/", so
 * the tests also fix how one naming maps to the other. Results pass through `must` where a value
 * is expected and through `error_of` where the message is what counts. The tests that take rights
 * away or use a failing file system check one promise across several commands: what could not be
 * read is named in an error or a warning.
 */
#include "app/mounted/host_reads.h"

#include "app/mounted/host_copies.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "mounted_folder.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::must;
using test::write_text;

// Keeps the order of the records, so comparing its result checks the sorting of a listing as well
// as its contents.
std::vector<std::string> paths_of(const std::vector<EntryRecord>& records) {
  std::vector<std::string> paths;
  paths.reserve(records.size());
  for (const EntryRecord& record : records) paths.push_back(record.path);
  return paths;
}

TEST(MountedReads, ListingsReadLikeAVolumes) {
  const test::MountedFolder volume;
  write_text(volume / "b.txt", "bb");
  write_text(volume / "a.txt", "a");
  fs::create_directories(volume / "A/inner");
  fs::create_symlink("A", volume / "link");
  ::mkfifo((volume / "A/pipe").c_str(), 0644);
  const MountedSource& source = *volume.source;

  // One level only: what lies in "/A" stays out. Folders come before other entries, and names are
  // in order within each group.
  const auto root = must(mounted_list_dir(source, 0, "/"));
  EXPECT_EQ(paths_of(root), (std::vector<std::string>{"/A", "/a.txt", "/b.txt", "/link"}));
  // The text is the entry kind followed by fixed rights. A real folder would show execute bits,
  // and a link on Linux has mode 0777, so these are not the host's own bits.
  EXPECT_EQ(root[0].permissions, "drw-r--r--");
  // A folder has size 0 here, whatever size the host gives its directory.
  EXPECT_EQ(root[0].size_bytes, 0U);
  EXPECT_EQ(root[2].size_bytes, 2U);
  EXPECT_EQ(root[3].kind, EntryKind::Symlink);
  EXPECT_EQ(root[3].permissions, "lrw-r--r--");
  EXPECT_EQ(root[3].symlink_target, "A");
  EXPECT_EQ(root[3].size_bytes, 1U) << "the size of the link itself";
  for (const EntryRecord& record : root) EXPECT_EQ(record.mode, 0644) << record.path;

  // The pipe is listed like any other entry; only its contents are out of reach.
  EXPECT_EQ(paths_of(must(mounted_list_dir(source, 0, "/A"))), (std::vector<std::string>{"/A/inner", "/A/pipe"}));
  // The message names the host path, not the volume path that was asked for.
  EXPECT_THAT(error_of(mounted_list_dir(source, 0, "/a.txt")),
              testing::StartsWith(fmt::format("Cannot read '{}': ", (volume / "a.txt").string())));

  // The root takes its name from the host folder while its path stays "/". The four entries listed
  // above do not show in `nlink_or_children`, which stays 1.
  const EntryDetails details = must(mounted_stat_entry(source, 0, "/"));
  EXPECT_EQ(details.entry.name, "volume");
  EXPECT_EQ(details.entry.path, "/");
  EXPECT_EQ(details.nlink_or_children, 1);
  EXPECT_EQ(error_of(mounted_stat_entry(source, 3, "/")), "Volume index 3 not found");
}

TEST(MountedReads, TimesAreUtcWithTheFractionTheyNeed) {
  const test::MountedFolder volume;
  write_text(volume / "half", "");
  write_text(volume / "whole", "");
  const auto set_time = [](const fs::path& path, long nanoseconds) {
    // `utimensat` takes the access time first and the modification time second. Both are set
    // alike, so one file can be checked by its modified time and the other by its accessed time.
    const timespec times[2] = {{1709294400, nanoseconds}, {1709294400, nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  set_time(volume / "half", 500'000'000);
  set_time(volume / "whole", 0);
  // Half a second, 500'000'000 ns, shows as ".500"; a whole second, below, has no fraction at all.
  EXPECT_EQ(must(mounted_stat_entry(*volume.source, 0, "/half")).entry.modified_iso, "2024-03-01T12:00:00.500+00:00");
  EXPECT_EQ(must(mounted_stat_entry(*volume.source, 0, "/whole")).entry.accessed_iso, "2024-03-01T12:00:00+00:00");
}

TEST(MountedReads, PreviewsReadFilesOnlyAndNeverWait) {
  const test::MountedFolder volume;
  write_text(volume / "text.txt", "0123456789");
  ::mkfifo((volume / "pipe").c_str(), 0644);
  // The byte budget is chosen by file name: 4 for the text file, 0 for anything else.
  const auto budget = [](std::string_view name) { return name == "text.txt" ? 4 : 0; };
  // Offset 3 with a budget of 4 gives bytes 3 to 6, "3456", while `total_size` still tells the
  // whole length of 10.
  const MountedPreview preview = must(mounted_preview_read(*volume.source, 0, "/text.txt", 3, budget));
  EXPECT_EQ(preview.name, "text.txt");
  EXPECT_EQ(preview.total_size, 10U);
  EXPECT_EQ(std::string(preview.bytes.begin(), preview.bytes.end()), "3456");
  // An offset past the end (20 of 10) is a success without bytes, not an error.
  EXPECT_TRUE(must(mounted_preview_read(*volume.source, 0, "/text.txt", 20, budget)).bytes.empty());
  // A plain open of a pipe for reading waits until a writer comes. None ever does here, so a
  // preview that opened it that way would hang the test instead of failing it.
  EXPECT_FALSE(mounted_preview_read(*volume.source, 0, "/pipe", 0, budget));
  EXPECT_FALSE(mounted_preview_read(*volume.source, 0, "/", 0, budget));
}

/// What each read of a folder says of an entry below it that the host lists and cannot read.
struct Unread {
  std::string start;            ///< The folder read, as a volume path.
  std::string listing_error;    ///< Of the listing of the folder that holds it; empty where that lists it.
  std::string warning;          ///< Of the search and the space analysis from `start`.
  std::string export_omission;  ///< Of an export of `start`.
};

// Runs the same start folder through listing, search, space analysis and export. Search and
// analysis must give exactly one warning, the same in both; the export may have others beside the
// one looked for.
void expect_named(const MountedSource& source, const Unread& unread, const fs::path& export_into) {
  SCOPED_TRACE(unread.start);
  if (!unread.listing_error.empty()) {
    EXPECT_EQ(error_of(mounted_list_dir(source, 0, unread.start)), unread.listing_error);
  }
  const SearchResults found = must(mounted_search(source, 0, unread.start, {}));
  EXPECT_THAT(found.warnings, testing::ElementsAre(unread.warning));
  EXPECT_THAT(must(mounted_analyze_space(source, 0, unread.start)).warnings, testing::ElementsAre(unread.warning));
  const ExportSummary exported = must(mounted_export_path(source, 0, unread.start, export_into, false));
  EXPECT_THAT(exported.warnings, testing::Contains(unread.export_omission));
}

// A listing that ends well, or a walk without a warning, says that the folder was read whole: a folder below that may
// not be read is named. What is not there is not: a link that leads nowhere, or into that folder, is listed as the
// link that it is.
TEST(MountedReads, AFolderThatCannotBeReadIsNamedNeverLeftOut) {
  test::MountedFolder volume;
  write_text(volume / "locked/inner.txt", "inner");
  write_text(volume / "kept.txt", "kept");
  // Three links that must not add warnings: one into the locked folder, one to a name that does
  // not exist, and one to itself.
  fs::create_symlink("locked/inner.txt", volume / "through");
  fs::create_symlink("nowhere", volume / "dangling");
  fs::create_symlink("loop", volume / "loop");
  // Permission bits do not hold back root, so taking them away below would deny nothing if the
  // reads ran with its rights.
  const test::OrdinaryUser user(volume.folder.path());
  const MountedSource& source = *volume.source;
  const std::string denied = HostError(std::errc::permission_denied).message();

  fs::permissions(volume / "locked", fs::perms::none);
  expect_named(source,
               {.start = "/",
                .warning = "Could not read folder '/locked': " + denied,
                .export_omission = "volume/locked: " + denied},
               volume.outside);
  // Listing the parent needs no right to read the locked folder, so it succeeds and still shows
  // it, together with all three links.
  EXPECT_EQ(paths_of(must(mounted_list_dir(source, 0, "/"))),
            (std::vector<std::string>{"/locked", "/dangling", "/kept.txt", "/loop", "/through"}));
  // When the start itself cannot be read, directly or through a link, there is no partial result
  // to warn about: the whole call fails.
  for (const char* start : {"/locked", "/through"}) {
    EXPECT_THAT(error_of(mounted_search(source, 0, start, {})), testing::HasSubstr(denied)) << start;
    EXPECT_THAT(error_of(mounted_analyze_space(source, 0, start)), testing::HasSubstr(denied)) << start;
  }
  // Gives the rights back, since the file inside can only be removed by someone who may enter and
  // change the folder.
  fs::permissions(volume / "locked", fs::perms::owner_all);
}

// EIO from the disk under one entry.
TEST(MountedReads, AnEntryThatFailsToBeDescribedIsNamedNeverLeftOut) {
  const test::TempFolder base;
  const auto overlay = test::OverlayWithAFailingEntry::make(base.path(), 2);
  // Mounting an overlay depends on the kernel and on the rights of the process, so the test is
  // skipped where that fails.
  if (!overlay) GTEST_SKIP() << "no overlay mount with metacopy here";
  const auto source = must(open_mounted_source(overlay->path().string()));
  const std::string failed = HostError(std::errc::io_error).message();
  // Unlike a locked folder, which its parent still lists, an entry that cannot be described makes
  // the listing of its own folder fail.
  expect_named(*source,
               {.start = "/",
                .listing_error = fmt::format("Cannot read '{}': {}", (overlay->path() / "bad.txt").string(), failed),
                .warning = "Could not read '/bad.txt': " + failed,
                .export_omission = "bad.txt: " + failed},
               base / "out");
  EXPECT_THAT(error_of(mounted_stat_entry(*source, 0, "/bad.txt")), testing::HasSubstr(failed));
  // The walk goes on past the bad entry: both good files are found and counted, and the bad one is
  // in neither number.
  EXPECT_EQ(must(mounted_search(*source, 0, "/", {.query = "good"})).entries.size(), 2U);
  EXPECT_EQ(must(mounted_analyze_space(*source, 0, "/")).total_files, 2U);
}

TEST(MountedSearch, MatchesNamesBelowTheStartFolderDepthFirst) {
  const test::MountedFolder volume;
  write_text(volume / "Reports/annual_report.pdf", "");
  write_text(volume / "Reports/summary.PDF", "");
  write_text(volume / "notes.txt", "");
  write_text(volume / "Makefile", "");
  const MountedSource& source = *volume.source;
  // Sorted, so these checks depend only on which entries match; the order of the walk is checked
  // on its own at the end.
  const auto search = [&](const SearchOptions& options) {
    auto found = paths_of(must(mounted_search(source, 0, "/", options)).entries);
    std::sort(found.begin(), found.end());
    return found;
  };
  // Plain text is compared without case and with the name alone: "/Reports/summary.PDF" is not
  // found, though its path holds the word.
  EXPECT_EQ(search({.query = "Report"}), (std::vector<std::string>{"/Reports", "/Reports/annual_report.pdf"}));
  // Leading dots and case are dropped from the extension, so all three spellings find the same two
  // files.
  for (const char* extension : {".PDF", "pdf", "..pdf"}) {
    EXPECT_EQ(search({.extension = extension}),
              (std::vector<std::string>{"/Reports/annual_report.pdf", "/Reports/summary.PDF"}))
        << extension;
  }
  // A regex does respect case: "^[A-Z]" leaves out "notes.txt" and "annual_report.pdf". The "(?i)"
  // prefix below turns that off.
  EXPECT_EQ(search({.query = "^[A-Z]", .use_regex = true}), (std::vector<std::string>{"/Makefile", "/Reports"}));
  EXPECT_EQ(search({.query = "(?i)^m", .use_regex = true}), (std::vector<std::string>{"/Makefile"}));
  EXPECT_THAT(error_of(mounted_search(source, 0, "/", {.query = "(", .use_regex = true})),
              testing::StartsWith("Invalid regex: "));
  const auto walk = paths_of(must(mounted_search(source, 0, "/", {})).entries);
  EXPECT_LT(std::find(walk.begin(), walk.end(), "/Reports"),
            std::find(walk.begin(), walk.end(), "/Reports/summary.PDF"))
      << "a folder comes before what it holds";
}

TEST(MountedSearch, StopsAtItsCapAndAtTwentyFiveLevels) {
  const test::MountedFolder volume;
  // Five more than the hard cap of 2000, so a search that ignored the cap would show it.
  for (int i = 0; i < 2005; ++i) write_text(volume / "many" / fmt::format("{}", i), "");
  fs::path deep = volume / "deep";
  for (int level = 1; level <= 30; ++level) deep /= fmt::format("d{}", level);
  fs::create_directories(deep);
  const MountedSource& source = *volume.source;
  // Without a limit given, 400 entries come back. A limit of 500 is taken as it is, and 5000 is
  // cut to 2000 without a warning.
  EXPECT_EQ(must(mounted_search(source, 0, "/many", {})).entries.size(), 400U);
  const SearchResults capped = must(mounted_search(source, 0, "/many", {.limit = 5000}));
  EXPECT_EQ(capped.entries.size(), 2000U);
  EXPECT_THAT(capped.warnings, testing::IsEmpty());
  EXPECT_EQ(must(mounted_search(source, 0, "/many", {.limit = 500})).entries.size(), 500U);

  // The walk says where it stopped, in search and in space analysis alike.
  std::string stopped = "/deep";
  // "/deep" is read at depth 0 and yields d1; d24 is read at depth 24 and yields d25, which is
  // found but not opened. That makes 25 results and a warning that names d25, while d26 to d30
  // stay unseen.
  for (int level = 1; level <= 25; ++level) stopped += fmt::format("/d{}", level);
  const SearchResults below = must(mounted_search(source, 0, "/deep", {.query = "d"}));
  EXPECT_EQ(below.entries.size(), 25U);
  EXPECT_THAT(below.warnings,
              testing::ElementsAre(
                  fmt::format("Maximum folder depth (24) reached at '{}': what it holds was not searched", stopped)));
  EXPECT_THAT(must(mounted_analyze_space(source, 0, "/deep")).warnings,
              testing::ElementsAre(
                  fmt::format("Maximum folder depth (24) reached at '{}': what it holds is not counted", stopped)));
}

TEST(MountedSpace, TalliesTheTrueLargestThroughTheSharedTally) {
  const test::MountedFolder volume;
  // Far more files than any list keeps come first, so the largest ones are met late.
  for (int i = 0; i < 10'050; ++i) write_text(volume / "small" / fmt::format("{}.log", i), "x");
  // Sizes run from 100 to 120 bytes, one more file than the 20 that are kept: the first place goes
  // to 120 bytes in "big/20", the last to 101, and the file of 100 drops out.
  for (int i = 0; i < 21; ++i) write_text(volume / fmt::format("big/{:02}/f.bin", i), std::string(100 + i, 'b'));
  write_text(volume / "Photo.JPG", std::string(50, 'p'));
  write_text(volume / "Makefile", "m");
  fs::create_symlink("big", volume / "link");

  const SpaceReport report = must(mounted_analyze_space(*volume.source, 0, "/"));
  EXPECT_EQ(report.root_path, "/");
  // The link to "big" is not followed, or its 21 files would be counted twice.
  EXPECT_EQ(report.total_files, 10'050U + 21 + 2);
  EXPECT_EQ(report.total_dirs, 2U + 21);
  ASSERT_EQ(report.top_files.size(), 20U);
  EXPECT_EQ(report.top_files[0].path, "/big/20/f.bin");
  EXPECT_EQ(report.top_files[19].size_bytes, 101U);
  // Only "small" and "big" are ranked, not the 21 folders inside "big". "small" leads with 10'050
  // bytes against 2'310.
  EXPECT_EQ(report.top_folders.size(), 2U);
  EXPECT_EQ(report.top_folders[0].path, "/small");
  EXPECT_EQ(report.top_folders[0].file_count, 10'050U);
  std::vector<std::string> extensions;
  for (const ExtensionTotal& total : report.by_extension) extensions.push_back(total.extension);
  // Ordered by bytes, not by name: 10'050, 2'310, 50 and 1. "Photo.JPG" counts under the
  // lower-case ".jpg".
  EXPECT_EQ(extensions, (std::vector<std::string>{".log", ".bin", ".jpg", "(no ext)"}));

  // The ".." is resolved on the path text, which gives "/big/00"; the host itself would refuse to
  // step up from a file.
  const SpaceReport empty = must(mounted_analyze_space(*volume.source, 0, "/big/00/f.bin/.."));
  EXPECT_EQ(empty.total_files, 1U);
  EXPECT_DOUBLE_EQ(empty.top_files.at(0).percent, 100.0);
  fs::create_directories(volume / "nothing");
  // With a total of 0 there is nothing to take a percentage of, and the lists stay empty.
  const SpaceReport nothing = must(mounted_analyze_space(*volume.source, 0, "/nothing"));
  EXPECT_EQ(nothing.total_bytes, 0U);
  EXPECT_TRUE(nothing.top_files.empty() && nothing.by_extension.empty());
  EXPECT_THAT(error_of(mounted_analyze_space(*volume.source, 0, "/Makefile")), testing::StartsWith("Not a directory"));
}

}  // namespace
}  // namespace brackwen
