/*
 * Tests how a volume turns a path into an entry and how it lists folders, reads file content and
 * describes entries. Path text is normalised first, then each name is looked up under the volume's
 * own rules for case and Unicode form, and the entry found is reported under its stored name. Most
 * tests build an image in memory, open volume 0 and compare the answer with what the builder was
 * given. Some also count reads of the source, or damage the metadata, to show that lookups stay
 * cheap and that lost data is not passed off as zeros.
 */
#include "brackwen-core/volume/path.h"
#include "core/built_images.h"
#include "support/host_files.h"

namespace brackwen::test {
namespace {

std::vector<std::string> names_of(const std::vector<EntryRecord>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const EntryRecord& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(VolumePaths, TextsAreNormalised) {
  // A ".." removes the name before it and stops at the root, so "/../.." gives "/". In the last
  // case the backslashes make "a\..\b" a single name, which the final ".." removes whole. Dots
  // with spaces around them are an ordinary name.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},
      {"//", "/"},
      {"/a/./b//c/", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../..", "/"},
      {"a", "/a"},
      // Only "/" separates, and a name keeps every byte: white space and backslashes belong to it.
      {"   ", "/   "},
      {"\\Users\\me\\", "/\\Users\\me\\"},
      {"//k\\l/", "/k\\l"},
      {" /a b/ ", "/ /a b/ "},
      {"//trail ", "/trail "},
      {"/./trail /", "/trail "},
      {"\u3000/x\u00a0", "/\u3000/x\u00a0"},
      {"/a/ .. /b", "/a/ .. /b"},
      {"/a\\..\\b/..", "/"},
  };
  for (const auto& [text, path] : cases) EXPECT_EQ(normalize_volume_path(text), path) << text;
}

// A listed path must pass through unchanged, because callers hand it straight back to open the
// entry, as the next test does. Trimming "/Icon\r" would open another file.
TEST(VolumePaths, ListedPathsAreLeftAsTheyAre) {
  for (const char* path : {"/Icon\r", "/a\\b", "/name ", "/ lead", "/x/tab\t", "/\\", "/ "})
    EXPECT_EQ(normalize_volume_path(path), path);
}

TEST(VolumePaths, NamesWithTrailingSpaceOrBackslashOpenThemselves) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    v.file("/Icon\r", "icon").file("/Icon", "plain").file("/a\\b", "backslash").file("/a/b", "nested");
    v.file("/dir /x", "spaced folder").file("/dir/x", "plain folder");
  });
  const std::map<std::string, std::string> content = {{"/Icon\r", "icon"}, {"/Icon", "plain"}, {"/a\\b", "backslash"}};
  size_t files = 0;
  for (const EntryRecord& entry : must(volume.list_dir("/"))) {
    // The root also holds the folders "a", "dir" and "dir ", which the nested files brought with
    // them.
    if (entry.kind != EntryKind::File) continue;
    ++files;
    // The lookup with at() throws for a path that was not stored, and the count below catches one
    // that is missing, so together they prove an exact match.
    EXPECT_EQ(text_of(must(volume.read_file(entry.path))), content.at(entry.path)) << entry.path;
  }
  EXPECT_EQ(files, content.size());
  EXPECT_EQ(text_of(must(volume.read_file("/a/b"))), "nested");
  EXPECT_EQ(text_of(must(volume.read_file("/dir /x"))), "spaced folder");
  EXPECT_EQ(text_of(must(volume.read_file("/dir/x"))), "plain folder");
  // Spellings that are not canonical still name the same entries.
  const std::pair<const char*, const char*> spellings[] = {
      {"//a\\b", "backslash"}, {"/./a\\b/", "backslash"}, {"//dir //x", "spaced folder"}, {"/a//b/", "nested"}};
  for (const auto& [spelling, text] : spellings) EXPECT_EQ(text_of(must(volume.read_file(spelling))), text) << spelling;
}

TEST(VolumePaths, CaseInsensitiveVolumesKeepTheStoredCase) {
  const Volume volume = volume_with([](VolumeBuilder& v) { v.file("/Users/\u00c4rger.txt", "x"); });
  // Folding reaches beyond ASCII: the small a-umlaut finds the capital one. The path returned is
  // the stored spelling, not the one asked for.
  const ResolvedEntry found = must(volume.resolve_path("/USERS/\u00e4RGER.TXT"));
  EXPECT_EQ(found.path, "/Users/\u00c4rger.txt");
  EXPECT_EQ(must(volume.list_dir("users")).size(), 1U);
}

TEST(VolumePaths, CaseSensitiveVolumesMatchBytes) {
  for (const NameRules rules : {NameRules::kCaseSensitive, NameRules::kCaseSensitiveOrdered}) {
    // The two folders differ only in case, and the differing contents show which was opened.
    // Asking for "/USERS" must match neither.
    const Volume volume =
        volume_with([](VolumeBuilder& v) { v.file("/Users/a", "x").file("/users/a", "y"); }, {.names = rules});
    EXPECT_EQ(error_of(volume.resolve_path("/USERS")), "Path not found in APFS volume: /USERS");
    EXPECT_EQ(text_of(must(volume.read_file("/Users/a"))), "x");
    EXPECT_EQ(text_of(must(volume.read_file("/users/a"))), "y");
  }
}

// A volume that hashes names compares them in canonical decomposed form, case-folded as well when it ignores case;
// one that does not hash compares bytes. Whichever spelling finds it, the entry keeps the name it is stored under.
TEST(VolumePaths, NamesMatchAsTheVolumeComparesThem) {
  struct Case {
    NameRules rules;
    const char* stored;
    const char* asked;
    bool found;
  };
  const Case cases[] = {
      {NameRules::kCaseInsensitive, "e\u0301t\u00e9", "\u00e9t\u00e9", true},
      {NameRules::kCaseInsensitive, "\u00e9t\u00e9", "e\u0301te\u0301", true},
      {NameRules::kCaseSensitive, "e\u0301t\u00e9", "\u00e9t\u00e9", true},
      {NameRules::kCaseSensitive, "caf\u00e9", "cafe\u0301", true},
      {NameRules::kCaseSensitiveOrdered, "e\u0301t\u00e9", "\u00e9t\u00e9", false},
      {NameRules::kCaseSensitiveOrdered, "\u00e4rger", "\u00e4rger", true},
      {NameRules::kCaseInsensitive, "\u212a", "k", true},
      {NameRules::kCaseInsensitive, "\u00df", "SS", true},
      {NameRules::kCaseInsensitive, "\ufb01le", "FILE", true},
      {NameRules::kCaseSensitive, "\ufb01le", "file", false},
      {NameRules::kCaseInsensitive, "\u01c5", "\u01c6", true},
      {NameRules::kCaseInsensitive, "\u00c4RGER", "a\u0308rger", true},
      {NameRules::kCaseSensitive, "\u00c4rger", "\u00e4rger", false},
      {NameRules::kCaseSensitive, "\u00c5", "\u212b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const Volume volume =
        volume_with([&](VolumeBuilder& v) { v.file(std::string("/d/") + c.stored, "x"); }, {.names = c.rules});
    const auto found = volume.resolve_path(std::string("/d/") + c.asked);
    EXPECT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(found->path, std::string("/d/") + c.stored);
    }
    // Holds whether or not the lookup matched: listing shows the name byte for byte as it was
    // stored.
    EXPECT_EQ(must(volume.list_dir("/d")).at(0).name, c.stored);
  }
}

// Where both spellings are stored, each one asked for finds its own entry.
TEST(VolumePaths, TheStoredSpellingWinsOverAnEquivalentOne) {
  for (const NameRules rules : {NameRules::kCaseInsensitive, NameRules::kCaseSensitive}) {
    // Both names have the same canonical form and therefore the same hash, so the hash cannot
    // choose between them. The exact bytes have to.
    const Volume volume = volume_with(
        [](VolumeBuilder& v) { v.file("/caf\u00e9", "composed").file("/cafe\u0301", "decomposed"); }, {.names = rules});
    EXPECT_EQ(text_of(must(volume.read_file("/caf\u00e9"))), "composed");
    EXPECT_EQ(text_of(must(volume.read_file("/cafe\u0301"))), "decomposed");
  }
}

// Two names of one hash and one beyond ASCII, in a folder whose records fill many leaves: each is found in every
// spelling, and a miss, in any alphabet and either Unicode form, is a miss found by the name's key alone.
TEST(VolumePaths, AChildIsFoundByItsKeyWithoutReadingItsFolder) {
  for (const NameRules rules : {NameRules::kCaseInsensitive, NameRules::kCaseSensitive}) {
    const bool folds = rules == NameRules::kCaseInsensitive;
    std::map<uint32_t, std::string> by_hash;
    std::pair<std::string, std::string> twins;
    for (int n = 0; twins.first.empty(); ++n) {
      const std::string name = fmt::format("Twin-{}", n);
      // Looks for two names that collide. When the hash is already taken, emplace adds nothing and
      // returns the entry that holds it, which becomes the first twin. That also ends the loop,
      // since its condition watches twins.first.
      const auto [place, added] = by_hash.emplace(directory_name_hash(name, folds), name);
      if (!added) twins = {place->second, name};
    }

    ImageBuilder builder;
    VolumeBuilder& v = builder.volume("Data", {.names = rules, .records_per_node = 4});
    for (int n = 0; n < 1500; ++n) v.file(fmt::format("/big/file-{:04}", n), fmt::format("{}", n));
    v.file("/big/" + twins.first, "first").file("/big/" + twins.second, "second");
    v.file("/big/e\u0301t\u00e9 \u00c4rger", "unicode");
    const auto source = memory_source(builder.build().bytes);
    const Volume volume = must(must(Container::open(source))->open_volume(0));
    // Reads made for this lookup fall before the counter is sampled, so they are not charged to
    // the lookups below.
    must(volume.resolve_path("/big"));

    const size_t before = source->reads;
    EXPECT_EQ(text_of(must(volume.read_file("/big/file-1234"))), "1234");
    EXPECT_EQ(text_of(must(volume.read_file("/big/" + twins.first))), "first");
    EXPECT_EQ(text_of(must(volume.read_file("/big/" + twins.second))), "second");
    // On the folding volume the query also changes the case; on the other it has to keep it to
    // match.
    const std::string unicode = folds ? "/big/E\u0301T\u00c9 \u00e4rger" : "/big/e\u0301t\u00e9 \u00c4rger";
    EXPECT_EQ(text_of(must(volume.read_file(unicode))), "unicode");
    EXPECT_EQ(error_of(volume.resolve_path("/big/file-9999")), "Path not found in APFS volume: /big/file-9999");
    // The folder's records alone fill more than 375 leaves.
    EXPECT_LT(source->reads - before, 100U);

    // Each lookup is one descent, some tens of nodes at most.
    constexpr size_t kDescent = 25;
    const size_t found_before = source->reads;
    for (const char* spelling : {"/big/\u00e9t\u00e9 \u00c4rger", "/big/e\u0301te\u0301 A\u0308rger"}) {
      EXPECT_EQ(must(volume.resolve_path(spelling)).path, "/big/e\u0301t\u00e9 \u00c4rger") << spelling;
    }
    EXPECT_LT(source->reads - found_before, 2 * kDescent);
    std::vector<std::string> absent = {"/big/._e\u0301t\u00e9 \u00c4rger",          "/big/\u00e9t\u00e9 \u00c4rger.txt",
                                       "/big/e\u0301te\u0301 A\u0308rger.txt",      "/big/\u00c9T\u00c9 \u00c4RGER.TXT",
                                       "/big/\u041f\u0440\u0438\u0432\u0435\u0442", "/big/\u0130stanbul \u015fehri"};
    // This name differs from the stored one in case, so it is absent only where case counts.
    if (!folds) absent.push_back("/big/E\u0301T\u00c9 \u00e4rger");
    const size_t absent_before = source->reads;
    for (const std::string& path : absent) {
      EXPECT_EQ(error_of(volume.resolve_path(path)), "Path not found in APFS volume: " + path);
    }
    // A miss must cost no more than a hit. Six names allow 150 reads on the folding volume, and
    // seven allow 175 on the other.
    EXPECT_LT(source->reads - absent_before, absent.size() * kDescent);
  }
}

// Batches end between hashes, so names that share one, wherever they fall, are neither lost nor shown twice.
TEST(VolumeListing, AFolderReadInBatchesGivesEachRecordOnceInOrder) {
  for (const NameRules rules : {NameRules::kCaseInsensitive, NameRules::kCaseSensitiveOrdered}) {
    std::map<uint32_t, std::string> by_hash;
    ImageBuilder builder;
    VolumeBuilder& v = builder.volume("Data", {.names = rules, .records_per_node = 8});
    // Every name but the first has a twin, so a batch that ended inside a hash would split a pair.
    size_t twins = 0;
    // Tracks the smallest hash of any pair, so that the single name chosen later can be placed
    // before them all.
    uint32_t lowest = kMaxNameHash;
    for (int n = 0; twins < 1100; ++n) {
      const std::string name = fmt::format("n{}", n);
      const auto [place, added] = by_hash.emplace(directory_name_hash(name, true), name);
      if (added) continue;
      v.file("/d/" + place->second, "").file("/d/" + name, "");
      lowest = std::min(lowest, place->first);
      // Erasing the entry lets a later name with this hash start a new pair, so each hash holds an
      // even number of names. It has to come last, since the iterator is used just above.
      by_hash.erase(place);
      ++twins;
    }
    for (int n = 0;; ++n) {
      const std::string name = fmt::format("first{}", n);
      // Wants a hash below every pair, so that one record stands first and shifts all pairs by
      // one. Counting from 0, the pairs are then records 1 and 2, 3 and 4, and so on. A cut after
      // 10 records would part 9 from 10, and any other even count would split a pair as well.
      if (directory_name_hash(name, true) >= lowest) continue;
      v.file("/d/" + name, "");
      break;
    }
    const Volume volume = must(open_container(builder)->open_volume(0));
    const uint64_t folder = must(volume.resolve_path("/d")).inode.oid;

    std::vector<std::string> batched;
    size_t batches = 0;
    must(volume.for_each_dir_batch(folder, [&](const std::vector<DirRecord>& batch) -> Result<bool> {
      ++batches;
      for (const DirRecord& record : batch) batched.push_back(record.name);
      // Returning true asks for the next batch.
      return true;
    }));
    std::vector<std::string> whole;
    for (const DirRecord& record : must(volume.dir_records(folder))) whole.push_back(record.name);
    // Reading the folder in one go is the reference: equal lists mean that nothing was lost,
    // repeated or reordered where batches meet.
    EXPECT_EQ(batched, whole);
    // That is 1100 pairs and the single first name.
    EXPECT_EQ(whole.size(), 2201U);
    // Without stored hashes there is no boundary at which to split, so the ordered volume delivers
    // the folder in one batch.
    EXPECT_EQ(batches, rules == NameRules::kCaseSensitiveOrdered ? 1U : 3U);
  }
}

TEST(VolumeListing, FoldersComeFirstThenNamesIgnoringCase) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    v.file("/d/a", "").file("/d/B", "").folder("/d/b").folder("/d/A").symlink("/d/0link", "a");
  });
  // Folders "A" and "b" lead, and the symlink is sorted among the files. Plain byte order would
  // have put "B" before "a".
  EXPECT_THAT(names_of(must(volume.list_dir("/d"))), testing::ElementsAre("A", "b", "0link", "a", "B"));
}

TEST(VolumeListing, RecordsDescribeTheirInodes) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    // Times are in nanoseconds. Zero is reported as no time at all, while 1 gives a fraction of
    // nine digits.
    v.file("/f", "hello").set("/f", {.permissions = 0644, .uid = 501, .gid = 20, .created = 0, .accessed = 1});
    v.folder("/d").set("/d", {.permissions = 0755});
    v.symlink("/l", "target");
    // The target ends at the first zero byte, so "tgt" is expected. The explicit length of 8 is
    // needed because a plain C string would already stop there and leave out the rest.
    v.xattr("/l", "com.apple.fs.symlink", bytes_of(std::string_view("tgt\0more", 8)));
  });
  const std::vector<EntryRecord> entries = must(volume.list_dir("/"));
  ASSERT_EQ(entries.size(), 3U);
  const EntryRecord& folder = entries[0];
  EXPECT_EQ(folder.permissions, "drwxr-xr-x");
  EXPECT_EQ(folder.size_bytes, 0U);

  const EntryRecord& file = entries[1];
  EXPECT_EQ(file.path, "/f");
  EXPECT_EQ(file.permissions, "-rw-r--r--");
  EXPECT_EQ(file.size_bytes, 5U);
  EXPECT_EQ(file.uid, 501U);
  EXPECT_EQ(file.gid, 20U);
  EXPECT_EQ(file.created_iso, std::nullopt);
  EXPECT_EQ(file.accessed_iso, "1970-01-01T00:00:00.000000001+00:00");
  EXPECT_EQ(file.modified_iso, "2021-03-04T05:06:07+00:00");
  EXPECT_EQ(file.xattr_count, 0U);

  EXPECT_EQ(entries[2].symlink_target, "tgt");
  EXPECT_EQ(entries[2].kind, EntryKind::Symlink);
}

TEST(VolumeListing, WrongKindsAndMissingEntriesAreRefused) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    v.file("/f", "x").folder("/d").symlink("/l", "f").dangling_entry("/d/ghost").file("/d/real", "y");
  });
  EXPECT_EQ(error_of(volume.list_dir("/f")), "Not a directory: /f");
  EXPECT_EQ(error_of(volume.read_file("/d")), "Not a regular file: /d");
  // A symlink is not followed when read, and the message names the entry by its stored case, "/l",
  // although "/L" was asked for.
  EXPECT_EQ(error_of(volume.read_file("/L")), "Not a regular file: /l");
  // A path that goes on below a file counts as not found, not as a wrong kind.
  EXPECT_EQ(error_of(volume.read_file("/f/x")), "Path not found in APFS volume: /f/x");
  // A child whose inode is missing is left out of its folder, not the folder out of the answer.
  EXPECT_THAT(names_of(must(volume.list_dir("/d"))), testing::ElementsAre("real"));
}

TEST(VolumeTrees, ManyLevelsReadLikeOne) {
  // Tiny nodes force both the object map and the file tree to grow many levels from little data.
  ImageBuilder builder({.object_map_records_per_node = 2});
  VolumeBuilder& v = builder.volume("Data", {.records_per_node = 3});
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    // Three padded digits make name order equal to numeric order, so the expected list can be
    // filled in by counting.
    const std::string name = fmt::format("file{:03}", i);
    v.file("/big/" + name, Content::noise(100 + i, i));
    expected.push_back(name);
  }
  std::string deep;
  // Reading by path goes all 70 levels down; the depth limit of 64 applies to the search and the
  // space report.
  for (int level = 0; level < 70; ++level) deep += fmt::format("/{}", level);
  v.file(deep + "/leaf", "bottom");

  const Image image = builder.build();
  // Makes sure that the trees really are deep. Otherwise the test would pass without testing what
  // it is for.
  ASSERT_GT(image.layout.volumes[0].tree.levels.size(), 4U);
  ASSERT_GT(image.layout.volumes[0].object_map.tree.levels.size(), 4U);
  const Volume volume = must(open_container(image.bytes)->open_volume(0));

  EXPECT_EQ(names_of(must(volume.list_dir("/big"))), expected);
  for (int i = 0; i < 300; i += 37) {
    // Size and seed both depend on the index, so content taken from a neighbouring file would not
    // match.
    EXPECT_EQ(must(volume.read_file(fmt::format("/big/file{:03}", i))), Content::noise(100 + i, i).bytes());
  }
  EXPECT_EQ(text_of(must(volume.read_file(deep + "/leaf"))), "bottom");
}

TEST(VolumeContent, HolesGapsAndScatteredExtentsReadAsWritten) {
  // Six blocks, the last with 100 bytes. Blocks 1 and 2 are zeros, which the two files below store
  // in different ways and must still read back alike.
  Bytes data = Content::noise(5 * 4096 + 100, 7).bytes();
  std::fill(data.begin() + 4096, data.begin() + 3 * 4096, 0);
  const Volume volume = volume_with([&](VolumeBuilder& v) {
    v.file("/holes", data, {.extent_blocks = 1, .zero_blocks = ZeroBlocks::kHoles});
    v.file("/gaps", data, {.extent_blocks = 2, .zero_blocks = ZeroBlocks::kGaps, .own_stream_id = true});
    v.sparse_file("/sparse", uint64_t{1} << 40);
    v.file("/short", "abc").claim_size("/short", 10);
  });
  EXPECT_EQ(must(volume.read_file("/holes")), data);
  EXPECT_EQ(must(volume.read_file("/gaps")), data);
  // The range crosses from data into zeros: 96 bytes come from block 0 and 104 from the zero block
  // after it.
  EXPECT_EQ(must(volume.read_file_range("/gaps", 4000, 200)), Bytes(data.begin() + 4000, data.begin() + 4200));
  // Starts 3 bytes before the end of a file of 1 TiB, so the 100 bytes asked for are cut to 3
  // zeros.
  EXPECT_EQ(must(volume.read_file_range("/sparse", (uint64_t{1} << 40) - 3, 100)), Bytes(3));
  // The file claims 10 bytes but stores 3, and the other 7 read as zeros.
  EXPECT_EQ(must(volume.read_file("/short")), bytes_of(std::string_view("abc\0\0\0\0\0\0\0", 10)));

  // Covers an empty range, one inside the file, one that starts at its end, and one whose offset
  // plus length would overflow 64 bits.
  const std::pair<uint64_t, uint64_t> ranges[] = {{0, 0}, {5, 100}, {data.size(), 10}, {kMaxU64, kMaxU64}};
  for (const auto& [offset, length] : ranges) {
    const Bytes range = must(volume.read_file_range("/holes", offset, length));
    const size_t start = std::min<uint64_t>(offset, data.size());
    // Clamps the length against what remains after the start, so this sum cannot overflow either.
    const size_t end = start + std::min<uint64_t>(length, data.size() - start);
    EXPECT_EQ(range, Bytes(data.begin() + start, data.begin() + end)) << offset;
  }
  const EntryDetails details = must(volume.entry_details("/holes"));
  // With one block to an extent, the six blocks give six extents, holes included. A hole is the
  // extent whose physical block is 0.
  ASSERT_EQ(details.extents.size(), 6U);
  EXPECT_EQ(details.extents[1].phys_block, 0U);
  EXPECT_EQ(details.extents[5].logical_offset, 5U * 4096);
}

TEST(VolumeContent, AllocatedDataWithoutItsExtentsIsDamageNotZeros) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    v.file("/d/lost", Content::noise(3 * 4096, 1), {.extent_blocks = 1}).drop_extents("/d/lost");
    v.sparse_file("/d/sparse", 5 * 4096).file("/d/fine", "fine");
  });
  // The error names the data stream by its own id, which is the inode's private id.
  const uint64_t stream = must(volume.resolve_path("/d/lost")).inode.private_id;
  const std::string damage = fmt::format(
      "Invalid APFS structure: Data stream {} has 12288 bytes allocated, but its extents hold only 0", stream);
  // Even a single byte is refused, since zeros there would look like real content.
  EXPECT_EQ(error_of(volume.read_file_range("/d/lost", 0, 1)), damage);
  EXPECT_EQ(must(volume.read_file("/d/sparse")), Bytes(5 * 4096)) << "nothing allocated, nothing lost";

  const TempFolder out;
  const ExportSummary summary = must(volume.export_path("/d", out.path(), {}));
  // The export goes on past the damaged file: it leaves a warning, writes no file of that name,
  // and still writes the other two.
  EXPECT_THAT(summary.warnings, testing::ElementsAre("lost: " + damage));
  EXPECT_EQ(tree_of(out / "d"), (Tree{{"fine", "fine"}, {"sparse", std::string(5 * 4096, '\0')}}));
}

TEST(VolumeContent, HardLinksShareOneInode) {
  const Volume volume = volume_with([](VolumeBuilder& v) { v.file("/a/one", "shared").hard_link("/b/two", "/a/one"); });
  const EntryDetails one = must(volume.entry_details("/a/one"));
  const EntryDetails two = must(volume.entry_details("/b/two"));
  EXPECT_EQ(one.entry.inode, two.entry.inode);
  // For a file this number is its count of links, here the original name and the one added.
  EXPECT_EQ(one.nlink_or_children, 2);
  EXPECT_EQ(text_of(must(volume.read_file("/b/two"))), "shared");
}

TEST(VolumeDetails, AttributesArePreviewedOnlyWhenTheyAreText) {
  const std::string printable(200, 'p');
  // The text preview is cut at 96 bytes, which here leaves half a character, so there is no text
  // preview at all.
  const std::string split = std::string(95, 'x') + "\u00e9" + "yyy";  // The 96th byte begins a two-byte character.
  const Volume volume = volume_with([&](VolumeBuilder& v) {
    v.folder("/d");
    v.xattr("/d", "long", printable).xattr("/d", "plist", bytes_of(std::string_view("bplist00\x01\x02", 10)));
    v.xattr("/d", "cr", "a\rb").xattr("/d", "tabs", "a\tb\nc").xattr("/d", "split", split).xattr("/d", "empty", "");
    v.stream_xattr("/d", "stream", Content::prose(10000));
    // Four bytes are stored, but 2^50 are claimed. The attribute must still be listed, with size 0
    // and an empty preview, and must not fail the whole answer.
    v.stream_xattr("/d", "lost", "gone").claim_xattr_size("/d", "lost", uint64_t{1} << 50);
  });
  std::map<std::string, XattrInfo> by_name;
  const EntryDetails details = must(volume.entry_details("/d"));
  // Indexed by name so that the checks do not depend on the order in which attributes are
  // returned.
  for (const XattrInfo& xattr : details.xattrs) by_name[xattr.name] = xattr;
  ASSERT_EQ(by_name.size(), 8U);
  EXPECT_EQ(details.entry.xattr_count, 8U);
  EXPECT_TRUE(details.extents.empty());

  EXPECT_EQ(by_name["long"].size_bytes, 200U);
  EXPECT_EQ(by_name["long"].preview_utf8, std::string(96, 'p'));
  std::string hex_of_p;
  // The hex preview covers the first 32 bytes, a third of what the text preview shows.
  for (int i = 0; i < 32; ++i) hex_of_p += "70";
  EXPECT_EQ(by_name["long"].preview_hex, hex_of_p);
  EXPECT_TRUE(by_name["long"].is_inline);
  // No text preview for control bytes, a carriage return or a split character, while tabs and line
  // feeds are accepted. An empty value differs from these: it has a preview, which is empty.
  for (const char* name : {"plist", "cr", "split"}) EXPECT_EQ(by_name[name].preview_utf8, std::nullopt) << name;
  EXPECT_EQ(by_name["tabs"].preview_utf8, "a\tb\nc");
  EXPECT_EQ(by_name["empty"].preview_utf8, "");
  EXPECT_EQ(by_name["plist"].preview_hex,
            "62706c6973743030"
            "0102");

  EXPECT_FALSE(by_name["stream"].is_inline);
  EXPECT_EQ(by_name["stream"].size_bytes, 10000U);
  EXPECT_EQ(by_name["lost"].size_bytes, 0U);
  EXPECT_EQ(by_name["lost"].preview_utf8, "");
  EXPECT_EQ(by_name["lost"].preview_hex, "");
}

TEST(VolumeDetails, TheRootIsNamedAfterTheVolume) {
  const Volume volume = volume_with([](VolumeBuilder& v) { v.file("/a/b.txt", "x"); });
  // The root's path holds no name to take, so the volume's name stands in for it.
  EXPECT_EQ(must(volume.entry_details("/")).entry.name, "Data");
  EXPECT_EQ(must(volume.entry_details("/a/b.txt")).entry.name, "b.txt");
}

}  // namespace
}  // namespace brackwen::test
