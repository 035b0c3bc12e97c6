/*
 * Tests the two services that walk a volume's folder tree: the name search and the space report.
 * Each test builds a small image in memory, opens its volume and compares the answer with totals
 * or paths worked out by hand from the builder calls. Volumes whose result order matters use
 * case-sensitive ordered names, so siblings are met in name order. Both services stop at the same
 * folder depth and say so in a warning, while a limit on the number of results gives no warning.
 */
#include "core/built_images.h"

namespace brackwen::test {
namespace {

// Directory records in name order, so that walks meet siblings in a known order.
const VolumeOptions kNameOrder{.names = NameRules::kCaseSensitiveOrdered};

std::vector<std::string> paths_of(const std::vector<EntryRecord>& entries) {
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const EntryRecord& entry : entries) paths.push_back(entry.path);
  return paths;
}

// Each file in /docs holds its own name as content, so its size is the length of the name in
// bytes: "notes.txt" has 9, "report.txt" has 10, "notes.txt.bak" has 13. The size filters below
// rely on this.
Volume search_volume() {
  return volume_with(
      [](VolumeBuilder& v) {
        for (const char* name :
             {"A.TxT", "REPORT.pdf", "notes.txt", "notes.txt.bak", "report.txt", "txt", "x.\u00e9t\u00e9"})
          v.file(fmt::format("/docs/{}", name), name);
        v.file("/reports/report1", "").folder("/docs/empty");
      },
      kNameOrder);
}

TEST(Search, QueriesAndFiltersSelectNames) {
  const Volume volume = search_volume();
  const std::pair<SearchOptions, std::vector<std::string>> cases[] = {
      {{.query = "report"}, {"/docs/REPORT.pdf", "/docs/report.txt", "/reports", "/reports/report1"}},
      {{.query = "REPORT", .use_regex = true}, {"/docs/REPORT.pdf"}},
      {{.query = "(?i)^report\\d", .use_regex = true}, {"/reports/report1"}},
      {{.extension = ".TXT"}, {"/docs/A.TxT", "/docs/notes.txt", "/docs/report.txt"}},
      {{.extension = "..T\u00c9T\u00c9"}, {}},
      {{.extension = "\u00e9t\u00e9"}, {"/docs/x.\u00e9t\u00e9"}},
      {{.min_size = 9, .max_size = 10}, {"/docs/REPORT.pdf", "/docs/notes.txt", "/docs/report.txt"}},
      {{.min_size = 1, .query = "e"},
       {"/docs/REPORT.pdf", "/docs/notes.txt", "/docs/notes.txt.bak", "/docs/report.txt"}},
      {{.kind = EntryKind::Directory}, {"/docs", "/docs/empty", "/reports"}},
      {{.query = "", .limit = 1}, {"/docs"}},
  };
  for (const auto& [options, paths] : cases) {
    EXPECT_EQ(paths_of(must(volume.search("/", options)).entries), paths)
        << options.query << " " << options.extension.value_or("");
  }
  // Starting at a file gives an empty answer, whereas starting at a missing path is an error.
  EXPECT_TRUE(must(volume.search("/docs/notes.txt", {})).entries.empty());
  EXPECT_THAT(error_of(volume.search("/", {.query = "(unclosed", .use_regex = true})),
              testing::StartsWith("Invalid APFS structure: Invalid regex: "));
  EXPECT_EQ(error_of(volume.search("/nowhere", {})), "Path not found in APFS volume: /nowhere");
}

TEST(Search, ResultsAreBoundedInNumberAndDepth) {
  // Builds /0/1/2 and so on down to /69, with one file below it.
  std::string deep;
  for (int level = 0; level < 70; ++level) deep += fmt::format("/{}", level);
  const Volume volume = volume_with([&](VolumeBuilder& v) {
    for (int i = 0; i < 5100; ++i) v.file(fmt::format("/many/{}", i), "");
    v.file(deep + "/leaf", "");
  });
  // The 5100 files exceed both bounds: 500 when no limit is given, and 5000 however large the
  // requested limit is.
  EXPECT_EQ(must(volume.search("/many", {})).entries.size(), 500U);
  const SearchResults bounded = must(volume.search("/many", {.limit = 20000}));
  EXPECT_EQ(bounded.entries.size(), 5000U);
  EXPECT_THAT(bounded.warnings, testing::IsEmpty()) << "a limit of results is no loss to warn of";
  // The folder 65 levels below the start is examined; what it holds is not, and the answer says where.
  const SearchResults deep_results = must(volume.search("/0", {.limit = 5000}));
  // These are the folders 1 to 65. Folders 66 to 69 and the leaf are missing from the answer.
  EXPECT_EQ(deep_results.entries.size(), 65U);
  EXPECT_THAT(deep_results.warnings, testing::ElementsAre(fmt::format(
                                         "Maximum folder depth (64) reached at '{}': what it holds was not searched",
                                         deep.substr(0, deep.find("/66")))));
  const SpaceReport space = must(volume.analyze_space("/0"));
  // The one file lies below the cut, so the warning is all that tells this zero from a tree
  // without files.
  EXPECT_EQ(space.total_files, 0U);
  EXPECT_THAT(space.warnings, testing::ElementsAre(
                                  fmt::format("Maximum folder depth (64) reached at '{}': what it holds is not counted",
                                              deep.substr(0, deep.find("/66")))));
  EXPECT_THAT(must(volume.analyze_space("/many")).warnings, testing::IsEmpty());
}

// The hard link counts again in full, so the total is 100 + 50 + 30 + 10 + 100 = 290 bytes in 5
// files. The symlink counts neither as a file nor as a folder.
Volume space_volume() {
  return volume_with(
      [](VolumeBuilder& v) {
        v.file("/a/x.TXT", Content::noise(100))
            .file("/a/b/y.txt", Content::noise(50))
            .file("/c/README", Content::noise(30));
        v.file("/top.tar.gz", Content::noise(10)).hard_link("/hard", "/a/x.TXT").symlink("/link", "a").folder("/empty");
      },
      kNameOrder);
}

TEST(Space, TotalsFoldersFilesAndExtensions) {
  const SpaceReport report = must(space_volume().analyze_space("/"));
  EXPECT_EQ(report.root_path, "/");
  EXPECT_EQ(report.total_bytes, 290U);
  EXPECT_EQ(report.total_files, 5U);
  EXPECT_EQ(report.total_dirs, 4U);

  // Only direct children of the start are ranked, each with everything below it: /a has 100 + 50 =
  // 150 bytes, and /a/b gets no line of its own.
  ASSERT_EQ(report.top_folders.size(), 3U);
  EXPECT_EQ(report.top_folders[0].path, "/a");
  EXPECT_EQ(report.top_folders[0].size_bytes, 150U);
  EXPECT_EQ(report.top_folders[0].file_count, 2U);
  EXPECT_DOUBLE_EQ(report.top_folders[0].percent, 150.0 / 290.0 * 100.0);
  EXPECT_EQ(report.top_folders[2].path, "/empty");

  std::vector<std::string> files;
  for (const SpaceItem& item : report.top_files) files.push_back(item.path);
  EXPECT_EQ(files, (std::vector<std::string>{"/a/x.TXT", "/hard", "/a/b/y.txt", "/c/README", "/top.tar.gz"}));

  // Extensions are put in lower case and only the last suffix counts, so top.tar.gz falls under
  // ".gz". The files without one are /hard and README, 100 + 30 = 130 bytes.
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> extensions;
  for (const ExtensionTotal& total : report.by_extension)
    extensions.emplace_back(total.extension, total.count, total.total_bytes);
  EXPECT_EQ(extensions, (std::vector<std::tuple<std::string, uint64_t, uint64_t>>{
                            {".txt", 2, 150}, {"(no ext)", 2, 130}, {".gz", 1, 10}}));
}

TEST(Space, StartFoldersAndEmptyTrees) {
  const Volume volume = space_volume();
  EXPECT_EQ(error_of(volume.analyze_space("/a/x.TXT")), "Not a directory: /a/x.TXT");
  const SpaceReport empty = must(volume.analyze_space("empty/"));
  EXPECT_EQ(empty.root_path, "/empty");
  EXPECT_EQ(empty.total_bytes, 0U);
  const SpaceReport a = must(volume.analyze_space("/a"));
  // Shares are taken of the start folder's 150 bytes, not of the volume's 290. The start folder
  // itself is not in the folder count, which leaves /a/b.
  EXPECT_DOUBLE_EQ(a.top_files.at(0).percent, 100.0 / 150.0 * 100.0);
  EXPECT_EQ(a.total_dirs, 1U);
}

TEST(Space, TheLargestFilesAreFoundWhereverTheyAre) {
  const Volume volume = volume_with(
      [](VolumeBuilder& v) {
        // The largest file comes last in name order, after 10,050 others, so a ranking that
        // stopped collecting early would miss it. Among the equal one-byte files the first in name
        // order ranks next.
        for (int i = 0; i < 10'050; ++i) v.file(fmt::format("/sub/deeper/{:05}", i), "x");
        v.file("/sub/deeper/zz-largest", Content::noise(4096));
      },
      kNameOrder);
  const SpaceReport report = must(volume.analyze_space("/"));
  EXPECT_EQ(report.total_files, 10'051U);
  ASSERT_EQ(report.top_files.size(), 20U);
  EXPECT_EQ(report.top_files[0].path, "/sub/deeper/zz-largest");
  EXPECT_EQ(report.top_files[1].path, "/sub/deeper/00000");
}

// A name that shares its inode with another of the same folder counts as a file of its own, in a folder read in one
// batch and in one read in several.
TEST(Space, EveryNameOfAFolderCountsWhenTwoShareAnInode) {
  // Uses the default name rules, which hash names: a folder read in several batches is split
  // between hashes.
  const Volume volume = volume_with([](VolumeBuilder& v) {
    v.file("/few/a", Content::noise(7)).hard_link("/few/b", "/few/a");
    for (int i = 0; i < 3000; ++i) v.file(fmt::format("/many/{:04}", i), "x");
    v.file("/many/big", Content::noise(900)).hard_link("/many/big-too", "/many/big");
  });
  // The expected sums count the shared inode once for each name: 2 × 7 = 14 bytes, and 3000 + 2 ×
  // 900 = 4800 bytes.
  for (const auto& [folder, files, bytes] : {std::tuple("/few", 2U, 14U), std::tuple("/many", 3002U, 4800U)}) {
    const SpaceReport report = must(volume.analyze_space(folder));
    EXPECT_EQ(report.total_files, files) << folder;
    EXPECT_EQ(report.total_bytes, bytes) << folder;
    ASSERT_GE(report.top_files.size(), 2U) << folder;
    EXPECT_EQ(report.top_files[0].size_bytes, report.top_files[1].size_bytes) << folder;
  }
}

}  // namespace
}  // namespace brackwen::test
