/*
 * Builds small APFS volumes with damaged, hostile or plain contents, exports paths from them into
 * temporary host folders, and compares the returned summary or error with what really stands on
 * disk. A problem inside an exported folder becomes a warning and the rest still arrives, while
 * the same problem in a path exported by itself is an error. Conflicts on the host are looked for
 * first, so a refused export has to leave the target exactly as it was. Tests that replace files
 * obtain a consent from agreed_to and then run the same export with it. One table test checks the
 * name rules of both hosts without exporting.
 */
#include "brackwen-base/encoding.h"
#include "brackwen-base/sha256.h"
#include "brackwen-core/services/export_names.h"
#include "core/built_images.h"
#include "support/appearing_file.h"
#include "support/consent.h"
#include "support/host_files.h"

namespace brackwen::test {
namespace {

// For exports expected to succeed as a whole. Tests that look for a refusal call export_path
// themselves and hand its result to error_of.
ExportSummary export_to(const Volume& volume, std::string_view path, const TempFolder& out,
                        const ExportOptions& options = {}) {
  return must(volume.export_path(path, out.path(), options));
}

TEST(Export, AFolderTreeArrivesWithoutLinksOrSpecialFiles) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    // The length of b.bin is odd, so its last block is only partly used and a copy that rounds up
    // to whole blocks would show in the tree and in bytes_written.
    v.file("/docs/a.txt", "alpha").file("/docs/sub/b.bin", Content::noise(3 * kMiB + 5)).file("/docs/empty", "");
    v.compressed_file("/docs/packed", Content::prose(200000), Compression::kLzvnFork);
    v.symlink("/docs/link", "a.txt").special_file("/docs/fifo", FileType::kFifo).folder("/docs/void");
  });
  const TempFolder out;
  const ExportSummary summary = export_to(volume, "/", out, {.verify_sha256 = true});
  // The path "/" holds no name to use on the host, so the folder is named Data and everything
  // below hangs under it.
  EXPECT_EQ(summary.destination, display_text(out / "Data"));
  // a.txt, b.bin, empty and packed; the fifo is not counted.
  EXPECT_EQ(summary.files_exported, 4U);
  // Data itself, docs, docs/sub and docs/void; the exported root counts as a created folder.
  EXPECT_EQ(summary.dirs_created, 4U);
  // A link met inside a tree is counted here although it is reported as skipped and nothing is
  // created for it.
  EXPECT_EQ(summary.symlinks_exported, 1U);
  // alpha gives 5 bytes, empty gives 0, and packed counts with its 200000 unpacked bytes rather
  // than its stored size.
  EXPECT_EQ(summary.bytes_written, 5 + 3 * kMiB + 5 + 200000);
  // A digest belongs to a single file, so a folder export has none even when verification is asked
  // for.
  EXPECT_EQ(summary.sha256, std::nullopt);
  // ElementsAre allows no further entry: a fifo inside a tree is passed over without a warning,
  // unlike the special file exported by itself in the next test.
  EXPECT_THAT(summary.warnings, testing::ElementsAre("Symlink 'link' -> 'a.txt' skipped for cross-platform safety"));

  const Tree tree = tree_of(out.path());
  EXPECT_EQ(tree.at("Data/docs/a.txt"), "alpha");
  EXPECT_EQ(tree.at("Data/docs/packed"), text_of(Content::prose(200000).bytes()));
  EXPECT_EQ(tree.at("Data/docs/sub/b.bin"), text_of(Content::noise(3 * kMiB + 5).bytes()));
  EXPECT_EQ(tree.at("Data/docs/void"), "<folder>");
  EXPECT_FALSE(tree.contains("Data/docs/link"));
  EXPECT_FALSE(tree.contains("Data/docs/fifo"));
}

TEST(Export, OneFileCarriesItsDigest) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    v.file("/a/report.pdf", Content::noise(2 * kMiB + kMiB / 2))
        .file("/empty", "")
        .symlink("/l", "a")
        .special_file("/s", FileType::kSocket);
  });
  const TempFolder out;
  // The path is looked up without regard to case, but the host file takes the spelling stored in
  // the volume, so the result is report.pdf.
  const ExportSummary file = export_to(volume, "/A/REPORT.PDF", out, {.verify_sha256 = true});
  EXPECT_EQ(file.destination, display_text(out / "report.pdf"));
  // Compared with a hash of the file on the host, not of the source content, so it vouches for the
  // bytes that arrived.
  EXPECT_EQ(file.sha256, sha256_of_file(out / "report.pdf"));
  EXPECT_EQ(file.bytes_written, 2 * kMiB + kMiB / 2);
  // An empty file still has a digest, the one of zero bytes, which must be told apart from no
  // digest at all.
  EXPECT_EQ(export_to(volume, "/empty", out, {.verify_sha256 = true}).sha256, hex_lower(sha256({})));

  // A link or special file named directly makes the export succeed with a warning and nothing
  // counted; it is not an error.
  const ExportSummary link = export_to(volume, "/l", out);
  EXPECT_THAT(link.warnings, testing::ElementsAre("Skipped standalone symlink: /l"));
  EXPECT_EQ(link.files_exported + link.symlinks_exported, 0U);
  EXPECT_THAT(export_to(volume, "/s", out).warnings, testing::ElementsAre("Skipped special device/socket entry: /s"));
  // The path is resolved before the destination is created, so a mistyped path leaves no empty
  // folder behind.
  EXPECT_EQ(error_of(volume.export_path("/missing", out / "never", {})), "Path not found in APFS volume: /missing");
  EXPECT_FALSE(std::filesystem::exists(out / "never"));
}

TEST(Export, NamesAreKeptAsTheHostCanStoreThem) {
  // With ? and * replaced by an underscore, the first three names would fall on one file. Each
  // file holds its own name as content, so a clash or a swap shows up as wrong text and not just
  // as a missing entry.
  const std::vector<std::string> names = {"what?", "what*",     "what_",       "report", "report.part", "a:b",
                                          "ab:c",  "what?.txt", "back\\slash", "<|>\"",  "x_y"};
  uint64_t first = 0;
  const Volume volume = volume_with([&](VolumeBuilder& v) {
    for (const std::string& name : names) v.file("/d/" + name, name);
    // No folder can hold these names; damage can put them there, and then they are named, not cleaned.
    v.file("/e/1", "x/y").forged_entry("/d", "x/y", "/e/1").forged_entry("/d", ".", "/e/1");
    // The builder hands out inode numbers, so the one expected in the warnings is asked for here;
    // the lambda has to run before first is read below.
    first = v.inode_of("/e/1");
  });
  const TempFolder out;
  const ExportSummary summary = export_to(volume, "/d", out);
  Tree expected;
  for (const std::string& name : names) expected[name] = name;
  // The whole tree is compared, so a file made under a cleaned-up form of the two forged names
  // would fail the test too.
  EXPECT_EQ(tree_of(out / "d"), expected);
  EXPECT_EQ(summary.files_exported, names.size());
  // Both warnings share this beginning: the folder, the inode the entry points to, and the name
  // '1' that the inode itself carries, since the forged names cannot identify the file.
  const std::string entry =
      fmt::format("Invalid APFS structure: The entry of '/d' for inode {}, named '1' in its inode,", first);
  EXPECT_THAT(summary.warnings, testing::UnorderedElementsAre(entry + " has a name that holds '/'",
                                                              entry + " has the name '.', which no entry may have"));
}

// host_name takes the rules as an argument, so the Windows results are checked on a Posix host as
// well. It either returns a storable name or refuses with UnsafePath.
TEST(HostNames, EachHostKeepsWhatItCanStore) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> posix;  ///< None: refused.
    std::optional<std::string_view> windows;
  };
  using namespace std::string_view_literals;
  // Under Windows rules a colon becomes an underscore in "ab:c", but "C:drive" is refused because
  // one letter before a colon reads as a drive. Backslash and slash are refused there as
  // separators, while Posix keeps the backslash and turns the slash into an underscore.
  for (const auto& [name, posix, windows] : {
           // The name with a NUL inside needs the sv suffix: a view made from a plain literal
           // would end at the NUL and test "nul" instead.
           Case{"what?", "what?", "what_"},
           Case{"ab:c", "ab:c", "ab_c"},
           Case{"\"*:<>?|", "\"*:<>?|", "_______"},
           Case{"C:drive", "C:drive", std::nullopt},
           Case{"back\\slash", "back\\slash", std::nullopt},
           Case{"x/y", "x_y", std::nullopt},
           Case{"nul\0byte"sv, "nul_byte", std::nullopt},
           Case{"caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},
           Case{".", std::nullopt, std::nullopt},
           Case{"..", std::nullopt, std::nullopt},
           Case{"", std::nullopt, std::nullopt},
       }) {
    for (const auto& [rules, wanted] :
         {std::pair(HostNameRules::Posix, posix), std::pair(HostNameRules::Windows, windows)}) {
      const Result<std::string> stored = host_name(name, rules);
      const bool windows_rules = rules == HostNameRules::Windows;
      // The optional holds a view into stored, which lives until the end of this pass of the loop.
      EXPECT_EQ(stored ? std::optional<std::string_view>(*stored) : std::nullopt, wanted) << name << windows_rules;
      if (!stored) {
        EXPECT_EQ(stored.error().kind(), ApfsError::Kind::UnsafePath) << name;
      }
    }
  }
  // The export tests here expect names such as "a:b" on disk unchanged, which holds only under
  // these rules.
  EXPECT_EQ(kThisHostNameRules, HostNameRules::Posix);
}

TEST(Export, NothingIsWrittenThroughALinkInTheTarget) {
  const Volume volume = volume_with([](VolumeBuilder& v) { v.file("/d/sub/f", "data").file("/d/g", "data"); });
  const TempFolder out;
  const TempFolder elsewhere;
  std::filesystem::create_directories(out / "d");
  std::filesystem::create_directory_symlink(elsewhere.path(), out / "d" / "sub");
  // The link dangles, so a writer that opened d/g through it would create the file in the other
  // folder.
  std::filesystem::create_symlink(elsewhere / "g", out / "d" / "g");

  (void)volume.export_path("/d", out.path(), {});
  // The result of the export is ignored on purpose: whether it refuses or warns is covered
  // elsewhere, and here it matters only that nothing reached the folder behind the links.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(Export, DataThatCannotBeDeliveredWholeIsAFailure) {
  const Volume volume = volume_with(
      [](VolumeBuilder& v) {
        v.file("/d/sealed", "only in the other tree").drop_extents("/d/sealed").file("/d/fine", "fine");
        // The attribute declares 10 bytes but carries the 3 of "abc", which gives the "3 of 10" in
        // the error below.
        v.compressed_file("/d/short", {decmpfs_value(9, 10, bytes_of("abc"))});
      },
      {.sealed = true});
  const TempFolder out;
  EXPECT_THAT(error_of(volume.export_path("/d/sealed", out.path(), {})), testing::HasSubstr("sealed volume"));
  EXPECT_THAT(error_of(volume.export_path("/d/short", out.path(), {})), testing::HasSubstr("ends after 3 of 10 bytes"));

  // The two files that failed by themselves now turn into one warning each, and their neighbour is
  // still delivered.
  const ExportSummary tree = export_to(volume, "/d", out);
  EXPECT_EQ(tree.files_exported, 1U);
  EXPECT_EQ(tree.warnings.size(), 2U);
  // An exact match shows that neither file left an empty or partial copy, such as a short one
  // holding "abc".
  EXPECT_EQ(tree_of(out / "d"), (Tree{{"fine", "fine"}}));
}

TEST(Export, AnUnreadableFolderIsNamedAndTheExportGoesOn) {
  ImageBuilder builder;
  // Small nodes spread the six entries of /d/bad over several leaves, so that one can be damaged
  // which holds records of no other folder.
  VolumeBuilder& v = builder.volume("Data", {.records_per_node = 3});
  for (int i = 0; i < 6; ++i) v.file(fmt::format("/d/bad/{}", i), "lost");
  v.file("/d/a/f", "before").file("/d/z/f", "after");
  const uint64_t bad = v.inode_of("/d/bad");
  Image image = builder.build();
  const auto leaves = leaves_holding_only(image, image.layout.volumes[0].tree, bad, RecordType::DirRecord);
  // Entries of /d/a and /d/z must not share the damaged leaf, or they would be lost as well; the
  // assertion also guards the index below.
  ASSERT_FALSE(leaves.empty());
  image.corrupt(leaves[0].block);
  const Volume volume = must(open_container(image.bytes)->open_volume(0));

  const TempFolder out;
  const ExportSummary summary = export_to(volume, "/d", out);
  ASSERT_EQ(summary.warnings.size(), 1U);
  EXPECT_THAT(summary.warnings[0], testing::StartsWith("Folder 'd/bad' was left out: Fletcher-64 checksum mismatch"));
  EXPECT_EQ(summary.files_exported, 2U);
  // bad was created before its entries were read, so it stays as an empty folder, and z after it
  // shows that the walk went on.
  EXPECT_EQ(tree_of(out / "d"),
            (Tree{{"a", "<folder>"}, {"a/f", "before"}, {"bad", "<folder>"}, {"z", "<folder>"}, {"z/f", "after"}}));
  EXPECT_THAT(error_of(volume.export_path("/d/bad", out / "alone", {})), testing::HasSubstr("Fletcher-64"))
      << "an export of the folder itself has nothing to deliver";
}

TEST(Export, ACancelledExportLeavesNoFile) {
  const Volume volume =
      volume_with([](VolumeBuilder& v) { v.file("/big", Content::noise(2 * kMiB + kMiB / 2)).file("/d/f", "x"); });
  const TempFolder out;
  // Set before the export starts, so the first check of the flag already stops it.
  const CancelFlag cancel{true};
  EXPECT_EQ(error_of(volume.export_path("/big", out / "dest", {.cancel = &cancel})), "Operation cancelled by user");
  EXPECT_EQ(error_of(volume.export_path("/d", out / "dest", {.cancel = &cancel})), "Operation cancelled by user");
  // Folders made before the flag was noticed stay behind; no file does, not even a partial one.
  EXPECT_EQ(tree_of(out / "dest"), (Tree{{"d", "<folder>"}}));
}

// What the host holds is found before anything is written: unasked, the export is refused whole; asked, only that is
// replaced, and folders are merged either way. A folder where a file goes, or a file where a folder goes, is refused
// either way.
TEST(Export, ExistingFilesAreReplacedOnlyWhenAskedAndFoldersMerged) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    v.file("/d/f", "new f").file("/d/sub/g", "new g").file("/d/more/h", "new h").file("/d/link", "new link");
    v.file("/single", "new single");
  });
  struct Case {
    std::string path;
    Tree existing;
    std::string refusal;  ///< Empty when nothing is in the way.
    // True where consent changes nothing, because a file and a folder compete for one name.
    bool in_the_way = false;
  };
  // An existing path such as d/f/inner puts a folder at d/f, where the volume has a file. The
  // refusals name the conflict by its topmost place, relative to the target, and change wording
  // between one and several.
  const Case cases[] = {
      {"/d", {{"d/other", "kept"}, {"d/sub/other", "kept"}}, ""},
      {"/d", {{"d/f", "old and longer"}, {"d/other", "kept"}}, "1 existing file would be replaced: d/f"},
      {"/d",
       {{"d/more", "a file where a folder goes"}},
       "1 file stands where a folder goes, and is not replaced by a folder: d/more",
       true},
      {"/d",
       {{"d", "a file where the folder goes"}},
       "1 file stands where a folder goes, and is not replaced by a folder: d",
       true},
      {"/d",
       {{"d/f/inner", "a folder where a file goes"}, {"d/sub/g/x", "another"}},
       "2 folders stand where files go, and a folder is never replaced: d/f, d/sub/g",
       true},
      {"/single", {{"single", "old"}}, "1 existing file would be replaced: single"},
      {"/single",
       {{"single/inner", "a folder where the file goes"}},
       "1 folder stands where a file goes, and a folder is never replaced: single",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const TempFolder out;
    for (const auto& [path, content] : c.existing) write_text(out / path, content);
    const Tree before = tree_of(out.path());
    if (c.in_the_way) {
      // The export is passed as a callable because agreed_to needs the same operation whose
      // replacements it agrees to.
      const auto write = [&](const ReplaceConsent& consent) {
        return volume.export_path(c.path, out.path(), {.consent = consent});
      };
      // Both passes must give the same refusal, which shows that consent never reaches a conflict
      // between a file and a folder.
      for (const bool replace : {false, true}) {
        EXPECT_EQ(error_of(write(replace ? agreed_to(write) : ReplaceConsent{})), c.refusal);
        EXPECT_EQ(tree_of(out.path()), before) << "nothing is written";
      }
      continue;
    }
    if (c.refusal.empty()) {
      must(volume.export_path(c.path, out.path(), {}));
    } else {
      EXPECT_EQ(error_of(volume.export_path(c.path, out.path(), {})), c.refusal);
      EXPECT_EQ(tree_of(out.path()), before) << "nothing is written";
      const auto write = [&](const ReplaceConsent& consent) {
        return volume.export_path(c.path, out.path(), {.consent = consent});
      };
      must(write(agreed_to(write)));
    }
    Tree expected = c.path == "/single" ? Tree{{"single", "new single"}}
                                        : Tree{{"d", "<folder>"},     {"d/f", "new f"},       {"d/sub", "<folder>"},
                                               {"d/sub/g", "new g"},  {"d/more", "<folder>"}, {"d/more/h", "new h"},
                                               {"d/link", "new link"}};
    // emplace leaves present keys alone: for d/f the old text is dropped in favour of "new f",
    // while d/other is added as "kept". The old text is longer than the new, so a file overwritten
    // without being cut would show its tail.
    for (const auto& [path, content] : before) expected.emplace(path, content);
    EXPECT_EQ(tree_of(out.path()), expected);
  }

  // A link in the way is replaced as a link, never followed; a dangling one is in the way too.
  const TempFolder out;
  write_text(out / "victim", "not ours");
  std::filesystem::create_directories(out / "d");
  std::filesystem::create_symlink(out / "victim", out / "d/f");
  // An existence check that follows links would report nothing here and miss this conflict.
  std::filesystem::create_symlink(out / "nowhere", out / "d/link");
  const std::string refusal = error_of(volume.export_path("/d", out.path(), {}));
  EXPECT_THAT(refusal, testing::StartsWith("2 existing files would be replaced: "));
  // Both names are looked for separately, so the order in which they are listed does not matter.
  EXPECT_THAT(refusal, testing::AllOf(testing::HasSubstr("d/f"), testing::HasSubstr("d/link")));
  const auto write = [&](const ReplaceConsent& consent) {
    return volume.export_path("/d", out.path(), {.consent = consent});
  };
  must(write(agreed_to(write)));
  EXPECT_EQ(read_text(out / "d/f"), "new f");
  // Writing through the link would have put "new f" into this file.
  EXPECT_EQ(read_text(out / "victim"), "not ours");
}

TEST(Export, AFileThatAppearsWhileItRunsIsKeptAndNamed) {
  const Volume volume = volume_with([](VolumeBuilder& v) { v.file("/d/a", "new a").file("/d/b", "new b"); });
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "with replace" : "without");
    const TempFolder out;
    if (replace) write_text(out / "d/a", "the user's old a");
    const auto write = [&](const ReplaceConsent& consent) {
      return volume.export_path("/d", out.path(), {.consent = consent});
    };
    // Consent is taken before the AppearingFile is set up, so it can cover d/a but not the d/b
    // that turns up later.
    const ReplaceConsent consent = replace ? agreed_to(write) : ReplaceConsent{};
    const AppearingFile appearing(out / "d/b", "the user's new b");
    const ExportSummary summary = must(write(consent));
    // Without this the test could pass with the file never having appeared during the run.
    EXPECT_TRUE(appearing.appeared());
    EXPECT_THAT(summary.warnings,
                testing::ElementsAre("'d/b' appeared on the host while the copy ran and was not replaced"));
    EXPECT_EQ(summary.files_exported, 1U);
    EXPECT_EQ(tree_of(out.path()), (Tree{{"d", "<folder>"}, {"d/a", "new a"}, {"d/b", "the user's new b"}}));
  }
  const TempFolder out;
  // For a single file the late arrival also gives a warning and not an error, and the summary
  // reports zero files.
  const AppearingFile appearing(out / "a", "the user's a");
  const ExportSummary single = must(volume.export_path("/d/a", out.path(), {.verify_sha256 = true}));
  EXPECT_THAT(single.warnings,
              testing::ElementsAre("'a' appeared on the host while the copy ran and was not replaced"));
  EXPECT_EQ(single.files_exported, 0U);
  EXPECT_EQ(single.sha256, std::nullopt) << "a digest of a file that was not written";
  EXPECT_EQ(tree_of(out.path()), (Tree{{"a", "the user's a"}}));
}

// The exported folder and 64 levels below it come out whole; a deeper tree is refused before anything is written.
TEST(Export, ATreeDeeperThanTheLimitIsRefusedBeforeAnythingIsWritten) {
  for (const int levels : {64, 65}) {
    SCOPED_TRACE(levels);
    std::string deep = "/top";
    for (int level = 1; level <= levels; ++level) deep += fmt::format("/{}", level);
    // The shallow file first could be written long before the depth is reached, so the empty
    // target below proves that the depth was checked beforehand.
    const Volume volume = volume_with([&](VolumeBuilder& v) { v.file("/top/first", "x").file(deep + "/f", "x"); });
    const TempFolder out;
    if (levels == 64) {
      EXPECT_EQ(export_to(volume, "/top", out).files_exported, 2U);
      continue;
    }
    // The message names the folder that is one level too deep, not the file in it, and drops the
    // leading slash: 'top/1/2/.../65'.
    EXPECT_EQ(error_of(volume.export_path("/top", out.path(), {})),
              fmt::format("'{}' lies more than 64 levels of folders deep, and nothing was written: copy it on its own",
                          deep.substr(1)));
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  }
}

}  // namespace
}  // namespace brackwen::test
