/*
 * Builds small images in memory, damages single records in them, and checks that reading, listing,
 * exporting, searching, measuring and auditing all report the same disagreement. A finder locates
 * a record in the leaves of volume 0 and gives its offsets, the damage is patched in there, and
 * only then is the container opened from a copy of the bytes. Expected texts carry placeholders
 * for inode ids, filled in from a map kept beside the image. Further tests hold the other side:
 * sound links, clones and special files raise no such warning, and two files on one data stream
 * are both named.
 */
#include "core/built_images.h"
#include "support/host_files.h"

// A directory record and the inode that it names must describe one entry. Records damaged under repaired checksums
// that disagree are named by every path that would deliver the entry, and never delivered as another's.

namespace brackwen::test {
namespace {

/// The first leaf record of volume 0 for which `wanted(key, value)` holds.
PlacedRecord find_record(Image& image, const std::function<bool(ByteView key, ByteView value)>& wanted) {
  // Leaves are searched in layout order and the first match wins. The result holds offsets, not
  // pointers, so it stays usable after patches that keep the layout.
  for (const NodeLayout& leaf : image.layout.volumes[0].tree.leaves()) {
    const std::span<const uint8_t> bytes = image.block(leaf.block);
    for (const PlacedRecord& place : leaf_records(bytes, leaf.block)) {
      // The key is cut to its length, but the value view runs on to the end of the block. A
      // predicate may read fields at known offsets and must not rely on the view's size.
      if (wanted(bytes.subspan(place.key, place.key_size), bytes.subspan(place.value))) return place;
    }
  }
  // A default place would send the caller's patch to block 0, so a missing record stops the test
  // instead.
  throw std::runtime_error("no such record");
}

// Packs id and type as a record's key begins, so one 64-bit compare settles both. The type is
// widened before the shift, which would otherwise push its bits out of a narrower integer.
uint64_t header(uint64_t oid, RecordType type) {
  return oid | uint64_t{static_cast<uint8_t>(type)} << kRecordTypeShift;
}

// Compares id and type together, because other records of the same object share its id.
PlacedRecord inode_record(Image& image, uint64_t oid) {
  return find_record(image,
                     [&](ByteView key, ByteView) { return read_u64_le(key, 0) == header(oid, RecordType::Inode); });
}

/// The directory record that names `file_id`.
PlacedRecord entry_record(Image& image, uint64_t file_id) {
  return find_record(image, [&](ByteView key, ByteView value) {
    // The type is tested first, so the value is read as a file id for directory records alone.
    // With hard links several records name one id; this finds the first.
    return read_u64_le(key, 0) >> kRecordTypeShift == static_cast<uint8_t>(RecordType::DirRecord) &&
           read_u64_le(value, 0) == file_id;
  });
}

// The ids are those given at build time. Damage does not update them, so expected texts speak of
// the inodes as they were built.
struct Built {
  Image image;
  std::map<std::string, uint64_t> inodes;  ///< By path.
};

// Makes /d with three files and a subfolder that holds a fourth. The inner file is not in the map,
// so a case that looked it up with at() would throw.
Built folder_of_files() {
  ImageBuilder builder;
  VolumeBuilder& v = builder.volume("Data");
  for (const char* name : {"alpha", "bravo", "charlie"})
    v.file(fmt::format("/d/{}", name), fmt::format("{} data", name));
  v.folder("/d/sub").file("/d/sub/inner", "inner data");
  Built built{builder.build(), {}};
  for (const char* path : {"/d", "/d/alpha", "/d/bravo", "/d/charlie", "/d/sub"}) built.inodes[path] = v.inode_of(path);
  return built;
}

// Where paths has entries, named[i] is the text for paths[i]. named can be longer: an entry that
// lost its name has no path, yet the walks still report it. The audit's failure count is compared
// with named.size(), so each damaged entry needs exactly one text.
struct Case {
  std::string what;
  std::function<void(Built&)> damage;
  std::vector<std::string> paths;  ///< Those that still lead to a damaged entry by name.
  std::vector<std::string> named;  ///< What every path that meets the damage says, in part.
  Tree exported;                   ///< What the export of /d delivers.
};

// Keys are relative to /d and stand for files; a folder shows only through what lies in it.
const Tree kSound{
    {"alpha", "alpha data"}, {"bravo", "bravo data"}, {"charlie", "charlie data"}, {"sub/inner", "inner data"}};

// Works on its own copy, so kSound stays whole for the other cases.
Tree without(Tree tree, const std::vector<std::string>& names) {
  for (const std::string& name : names) tree.erase(name);
  return tree;
}

std::vector<Case> cases() {
  // Gives a damage step that overwrites `width` bytes at `offset` of an inode's value. The cases
  // use offset 80 for the mode and offset 0 for the id of the parent folder.
  const auto patch_inode = [](const char* path, size_t offset, size_t width, uint64_t value) {
    // Captures by value because the step runs after this call has returned. The path pointer stays
    // good since the callers pass string literals.
    return [=](Built& built) {
      const PlacedRecord inode = inode_record(built.image, built.inodes.at(path));
      built.image.patch(inode.block, inode.value + offset, width, value);
    };
  };
  return {
      {"a mode of 0",
       patch_inode("/d/bravo", 80, 2, 0),
       {"/d/bravo"},
       {"'/d/bravo' (inode {/d/bravo}): its inode has no file type (mode 0)"},
       without(kSound, {"bravo"})},
      {"a file's inode made a folder's",
       patch_inode("/d/bravo", 80, 2, 0x41ED),
       {"/d/bravo"},
       {"'/d/bravo' (inode {/d/bravo}): its folder's record says it is a file, its inode that it is a folder"},
       without(kSound, {"bravo"})},
      {"a record's type changed",
       [](Built& built) {
         // The same disagreement as in the case before, reached from the record's side: the inode
         // is left alone. As the folder is refused, the file inside it is missing from the export
         // too.
         const PlacedRecord entry = entry_record(built.image, built.inodes.at("/d/sub"));
         built.image.patch(entry.block, entry.value + 16, 2, 8);
       },
       {"/d/sub"},
       {"'/d/sub' (inode {/d/sub}): its folder's record says it is a file, its inode that it is a folder"},
       without(kSound, {"sub/inner"})},
      {"exchanged file ids",
       [](Built& built) {
         // Both records must be found before either is patched. Once alpha's record names
         // charlie's inode, a search for that id would match two records.
         const PlacedRecord alpha = entry_record(built.image, built.inodes.at("/d/alpha"));
         const PlacedRecord charlie = entry_record(built.image, built.inodes.at("/d/charlie"));
         built.image.patch(alpha.block, alpha.value, 8, built.inodes.at("/d/charlie"));
         built.image.patch(charlie.block, charlie.value, 8, built.inodes.at("/d/alpha"));
       },
       {"/d/alpha", "/d/charlie"},
       {"'/d/alpha' (inode {/d/charlie}): its inode belongs to another entry",
        "'/d/charlie' (inode {/d/alpha}): its inode belongs to another entry"},
       without(kSound, {"alpha", "charlie"})},
      {"an inode moved to another folder",
       patch_inode("/d/bravo", 0, 8, 2),
       {"/d/bravo"},
       {"'/d/bravo' (inode {/d/bravo}): its inode belongs to another entry"},
       without(kSound, {"bravo"})},
      {"a zeroed name",
       [](Built& built) {
         const PlacedRecord entry = entry_record(built.image, built.inodes.at("/d/bravo"));
         const std::span<uint8_t> block = built.image.block(entry.block);
         // The name starts at byte 12 of the key, so the fill wipes it to the key's end and leaves
         // the header and the stored hash as they were.
         std::fill(block.begin() + static_cast<ptrdiff_t>(entry.key + 12),
                   block.begin() + static_cast<ptrdiff_t>(entry.key + entry.key_size), 0);
         // The bytes were written through the span, so the checksum is renewed here. Otherwise the
         // block could be refused for its sum before its records are compared.
         built.image.repair_checksum(entry.block);
       },
       {},
       {"The entry of '/d' for inode {/d/bravo}, named 'bravo' in its inode, has no name"},
       without(kSound, {"bravo"})},
      {"a name that no longer matches its hash",
       [](Built& built) {
         const PlacedRecord entry = entry_record(built.image, built.inodes.at("/d/bravo"));
         // Turns bravo into xravo but leaves the hash in front of the name, so the two no longer
         // fit.
         built.image.patch(entry.block, entry.key + 12, 1, 'x');
       },
       {},
       {"'/d/xravo' (inode {/d/bravo}) has a name that does not match the hash that its record holds"},
       without(kSound, {"bravo"})},
  };
}

/// `text` with each "{path}" replaced by the inode of that path.
std::string filled(std::string text, const Built& built) {
  for (const auto& [path, oid] : built.inodes) {
    // The braces keep a path from matching inside a longer one: {/d} does not occur in {/d/alpha}.
    const std::string mark = "{" + path + "}";
    // Ends because the digits put in can never form a mark again.
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), std::to_string(oid));
  }
  return text;
}

// The result refers into `report`, so the caller must keep the report alive while using it.
const IntegrityCheck& fs_tree_check(const IntegrityReport& report) {
  const auto found = std::find_if(report.checks.begin(), report.checks.end(),
                                  [](const IntegrityCheck& check) { return check.scope == "Volume 'Data' FS B-Tree"; });
  if (found == report.checks.end()) throw std::runtime_error("no check of the tree");
  return *found;
}

bool names(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(RecordAgreement, EveryPathNamesARecordThatDisagreesWithItsInode) {
  const Built sound = folder_of_files();
  for (const Case& one : cases()) {
    SCOPED_TRACE(one.what);
    // A fresh copy for each case, so damage does not pile up.
    Built built = sound;
    one.damage(built);
    // The bytes are passed by value, so a patch made after this would not reach the container.
    const auto container = open_container(built.image.bytes);
    const Volume volume = must(container->open_volume(0));
    std::vector<std::string> named;
    for (const std::string& part : one.named) named.push_back(filled(part, built));

    for (const std::string& path : one.paths) {
      SCOPED_TRACE(path);
      // The index comes from the element's address, which works only while `path` is a reference
      // into one.paths and not a copy.
      const std::string& part = named[&path - one.paths.data()];
      EXPECT_THAT(error_of(volume.read_file(path)), testing::HasSubstr(part)) << "preview";
      EXPECT_THAT(error_of(volume.entry_details(path)), testing::HasSubstr(part)) << "stat";
      // A new folder for each path, so finding it empty proves that this export left nothing
      // behind.
      const TempFolder out;
      EXPECT_THAT(error_of(volume.export_path(path, out.path(), {})), testing::HasSubstr(part)) << "export";
      EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    }
    // A listing fails on the first that it meets.
    const std::string listing = error_of(volume.list_dir("/d"));
    // Exchanged ids give two texts and the listing stops at one of them, so either will do.
    EXPECT_TRUE(std::any_of(named.begin(), named.end(),
                            [&](const auto& part) { return listing.find(part) != std::string::npos; }))
        << "listing: " << listing;

    const TempFolder out;
    // Starting above the damage, the export must succeed, leave the entry out and warn, where
    // asking for the entry itself is an error.
    const ExportSummary summary = must(volume.export_path("/", out.path(), {}));
    const auto search = must(volume.search("/", {}));
    const SpaceReport space = must(volume.analyze_space("/"));
    const IntegrityReport audit = container->verify_integrity();
    EXPECT_FALSE(audit.healthy);
    const IntegrityCheck& tree = fs_tree_check(audit);
    EXPECT_EQ(tree.status, "fail");
    EXPECT_EQ(tree.blocks_failed, named.size());
    for (const std::string& part : named) {
      EXPECT_THAT(tree.message, testing::HasSubstr(part)) << "audit";
      EXPECT_TRUE(names(summary.warnings, part)) << "export of a folder above it: " << part;
      EXPECT_TRUE(names(search.warnings, part)) << "search: " << part;
      EXPECT_TRUE(names(space.warnings, part)) << "space: " << part;
    }
    Tree delivered;
    for (const auto& [path, content] : tree_of(summary.destination)) {
      // Strips "d/" and drops folder marks to match the keys of `exported`: d/sub/inner becomes
      // sub/inner.
      if (path.starts_with("d/") && content != "<folder>") delivered[path.substr(2)] = content;
    }
    EXPECT_EQ(delivered, one.exported);
  }
}

TEST(RecordAgreement, TheAuditNamesARecordWhoseInodeIsNotThere) {
  // The sums that tell the audit to walk the folders differ; the walk must then name the record, not pass it by.
  Built built = folder_of_files();
  const PlacedRecord record = entry_record(built.image, built.inodes.at("/d/bravo"));
  // 0x7777 is 30583, the id in the expected text, and no inode of this small image has it. The
  // record is looked up first, since the search goes by the id that is overwritten.
  built.image.patch(record.block, record.value, 8, 0x7777);
  const IntegrityReport audit = open_container(built.image.bytes)->verify_integrity();
  EXPECT_FALSE(audit.healthy);
  EXPECT_THAT(fs_tree_check(audit).message,
              testing::HasSubstr("'/d/bravo' (inode 30583): its inode cannot be found or read"));
}

TEST(RecordAgreement, SoundEntriesOfEveryShapeAgree) {
  // Hard links name their inode from other folders and under other names; a clone has a stream of its own.
  ImageBuilder builder;
  VolumeBuilder& v = builder.volume("Data");
  v.file("/a/original", "shared").hard_link("/b/second", "/a/original").hard_link("/a/third", "/a/original");
  v.file("/c/clone", "cloned", {.own_stream_id = true}).file("/c/plain", "plain");
  v.symlink("/c/link", "plain").special_file("/c/fifo", FileType::kFifo).folder("/c/empty");
  const Image built = builder.build();
  // The container handle is dropped at the end of this line, so the volume must itself keep alive
  // what it reads from.
  const Volume volume = must(open_container(built.bytes)->open_volume(0));
  for (const char* path : {"/a/original", "/b/second", "/a/third"})
    EXPECT_EQ(text_of(must(volume.read_file(path))), "shared");
  for (const char* folder : {"/a", "/b", "/c"}) EXPECT_TRUE(volume.list_dir(folder)) << folder;
  const TempFolder out;
  // ElementsAre allows exactly this one warning, so a false disagreement about a link or the clone
  // would fail here.
  EXPECT_THAT(must(volume.export_path("/", out.path(), {})).warnings,
              testing::ElementsAre("Symlink 'link' -> 'plain' skipped for cross-platform safety"));
  EXPECT_THAT(must(volume.search("/", {})).warnings, testing::IsEmpty());
  EXPECT_THAT(must(volume.analyze_space("/")).warnings, testing::IsEmpty());
  // The audit of a sound volume walks no folder: what the records say of their entries adds up.
  EXPECT_TRUE(open_container(built.bytes)->verify_integrity().healthy);
}

TEST(SharedStreams, WalksThatMeetBothFilesNameThem) {
  // Whichever of the two a walk meets first.
  for (const bool owner_first : {true, false}) {
    SCOPED_TRACE(owner_first ? "the stream's own file first" : "the other first");
    ImageBuilder builder;
    VolumeBuilder& v = builder.volume("Data");
    v.file("/d/a", "first").file("/d/b", "second").file("/d/c", "third", {.own_stream_id = true});
    const uint64_t a = v.inode_of("/d/a");
    const uint64_t b = v.inode_of("/d/b");
    Built built{builder.build(), {}};
    // Inode ids are met in their order: the later one takes the earlier one's stream, or the other way round.
    const uint64_t taker = owner_first ? b : a;
    const uint64_t owner = owner_first ? a : b;
    const PlacedRecord inode = inode_record(built.image, taker);
    // The eight bytes at offset 8 of the inode's value are its stream id. For the owner that
    // equals its inode id, which is why the texts below print `owner` as the stream.
    built.image.patch(inode.block, inode.value + 8, 8, owner);
    const auto container = open_container(built.image.bytes);
    const Volume volume = must(container->open_volume(0));

    const std::string part = fmt::format("share data stream {}", owner);
    const TempFolder out;
    EXPECT_TRUE(names(must(volume.export_path("/d", out.path(), {})).warnings, part)) << "export";
    EXPECT_TRUE(names(must(volume.search("/", {})).warnings, part)) << "search";
    EXPECT_TRUE(names(must(volume.analyze_space("/")).warnings, part)) << "space";
    const IntegrityReport audit = container->verify_integrity();
    EXPECT_FALSE(audit.healthy);
    // The audit puts the stream's owner first in both rounds, whichever inode the walk met first.
    EXPECT_THAT(fs_tree_check(audit).message,
                testing::HasSubstr(fmt::format("inode {} ('{}') and inode {} ('{}') share data stream {}", owner,
                                               owner_first ? "a" : "b", taker, owner_first ? "b" : "a", owner)));
  }
}

}  // namespace
}  // namespace brackwen::test
