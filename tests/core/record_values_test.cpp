#include "brackwen-core/volume/path.h"
#include "core/disagreeing_images.h"
#include "support/host_files.h"

// A record that disagrees with what it names is damage, and every path that reads it says so, naming the file or
// folder: the export of the file and of the folder above it, the reads of preview and drive, stat, listing, search,
// space analysis and the audit. Zeros that the volume does not vouch for are delivered, with a warning; a file whose
// content is kept elsewhere is no damage, and never delivered as zeros.

namespace brackwen::test {
namespace {

bool any_holds(const std::vector<std::string>& texts, std::string_view a, std::string_view b) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return text.find(a) != std::string::npos && text.find(b) != std::string::npos;
  });
}

MATCHER_P2(HoldsBoth, a, b, "") { return arg.find(a) != std::string::npos && arg.find(b) != std::string::npos; }

TEST(RecordValues, EveryPathNamesWhatDisagrees) {
  for (const DisagreeingImage& c : disagreeing_images()) {
    SCOPED_TRACE(c.what);
    const Image image = c.build();
    const auto container = open_container(image.bytes);
    const Volume volume = must(container->open_volume(0));
    const bool warned = c.outcome == Outcome::kDeliveredWithWarning;
    const bool delivers = warned || c.outcome == Outcome::kAttributeWarned;
    const bool folder_fails = c.outcome == Outcome::kFolderUnreadable;
    // What names the entry: the file itself, or the folder that could not be read on the way to it.
    const std::string_view named = folder_fails ? "'/d'" : "/d/f";

    // Export of the file alone.
    const TempFolder alone;
    const auto exported = volume.export_path("/d/f", alone.path(), {});
    if (delivers) {
      if (warned) {
        EXPECT_THAT(must(exported).warnings, testing::ElementsAre(HoldsBoth(named, c.word)));
      } else {
        EXPECT_THAT(must(exported).warnings, testing::IsEmpty());
      }
      EXPECT_EQ(read_text(alone / "f"), c.delivered);
    } else {
      EXPECT_THAT(error_of(exported), HoldsBoth(folder_fails ? named : "", c.word));
      EXPECT_FALSE(std::filesystem::exists(alone / "f"));
    }

    // Export of the volume: the file or its folder is named, and the neighbours arrive.
    const TempFolder whole;
    const ExportSummary summary = must(volume.export_path("/", whole.path(), {}));
    const Tree tree = tree_of(whole / "Data");
    // A folder left out is named by its place on the host, which holds the volume's path.
    EXPECT_EQ(any_holds(summary.warnings, folder_fails ? "/d'" : "f", c.word), c.outcome != Outcome::kAttributeWarned)
        << fmt::to_string(fmt::join(summary.warnings, "\n"));
    EXPECT_EQ(tree.contains("d/f"), delivers);
    if (delivers) {
      EXPECT_EQ(tree.at("d/f"), c.delivered);
    }
    if (!folder_fails) {
      EXPECT_EQ(tree.at("d/n0"), "neighbour 0");
    }

    // The read through which preview and the drive deliver.
    const auto content = volume.open_file("/d/f");
    if (delivers) {
      ASSERT_TRUE(content) << error_of(content);
      if (warned) {
        EXPECT_THAT(content->warnings(), testing::ElementsAre(testing::HasSubstr(c.word)));
      } else {
        EXPECT_THAT(content->warnings(), testing::IsEmpty());
      }
      EXPECT_EQ(text_of(must(content->read_range(0, kMaxU64))), c.delivered);
    } else {
      EXPECT_THAT(error_of(content), HoldsBoth(folder_fails ? named : "", c.word));
    }

    // Stat describes the file and says what it could not read, or would deliver unvouched for.
    const auto details = volume.entry_details("/d/f");
    if (folder_fails) {
      EXPECT_THAT(error_of(details), HoldsBoth(named, c.word));
    } else {
      ASSERT_TRUE(details) << error_of(details);
      EXPECT_TRUE(any_holds(details->warnings, "", c.word)) << fmt::to_string(fmt::join(details->warnings, "\n"));
      if (c.outcome == Outcome::kElsewhere) {
        EXPECT_EQ(details->entry.size_bytes, 5000U);
      }
    }

    // Listing, search and space analysis show the file as stored, or name the folder.
    const auto listing = volume.list_dir("/d");
    const auto found = volume.search("/", {.query = "f"});
    const SpaceReport space = must(volume.analyze_space("/"));
    if (folder_fails) {
      EXPECT_THAT(error_of(listing), HoldsBoth(named, c.word));
      EXPECT_THAT(error_of(found), HoldsBoth(named, c.word));
      EXPECT_TRUE(any_holds(space.warnings, named, c.word));
    } else {
      const auto listed = std::find_if(listing->begin(), listing->end(), [](const auto& e) { return e.name == "f"; });
      ASSERT_NE(listed, listing->end());
      EXPECT_EQ(must(found).entries.size(), 1U);
      if (c.outcome == Outcome::kElsewhere) {
        EXPECT_EQ(listed->size_bytes, 5000U);
        EXPECT_EQ(found->entries.at(0).size_bytes, 5000U);
        EXPECT_EQ(space.top_files.at(0).size_bytes, 5000U);
      }
    }

    // The audit names the file, or the folder whose records it could not read; content kept elsewhere is no damage.
    const IntegrityReport report = container->verify_integrity();
    std::vector<std::string> messages;
    for (const IntegrityCheck& check : report.checks) messages.push_back(check.message);
    EXPECT_EQ(report.healthy, c.outcome == Outcome::kElsewhere);
    if (c.outcome != Outcome::kElsewhere) {
      EXPECT_TRUE(any_holds(messages, named, c.word)) << fmt::to_string(fmt::join(messages, "\n"));
    }
  }
}

// A snapshot's file is read through the snapshot's own tree, which the live one no longer shares.
TEST(RecordValues, AHoleInASnapshotsFileIsNamedThereToo) {
  ImageBuilder builder;
  VolumeBuilder& v = neighbourhood(builder);
  v.file("/d/.DS_Store", Content::noise(6148, 4));
  const uint64_t stream = v.inode_of("/d/.DS_Store");
  v.snapshot("kept").remove("/d/.DS_Store");
  Image image = builder.build();
  size_t patched = 0;
  for (const NodeLayout& leaf : image.layout.volumes[0].snapshots.at(0).tree.leaves()) {
    if (const auto value = value_offset(image, leaf, stream | kExtentType << kRecordTypeShift)) {
      image.patch(leaf.block, *value + 8, 8, 0);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 1U);
  const auto container = open_container(image.bytes);
  const Volume snapshot = must(must(container->open_volume(0)).open_snapshot("kept"));

  const TempFolder out;
  EXPECT_THAT(must(snapshot.export_path("/d", out.path(), {})).warnings,
              testing::ElementsAre(HoldsBoth("'/d/.DS_Store'", "not marked sparse")));
  EXPECT_EQ(read_text(out / "d" / ".DS_Store"), std::string(6148, '\0'));
  const IntegrityReport report = container->verify_integrity();
  EXPECT_FALSE(report.healthy);
  const auto check = std::find_if(report.checks.begin(), report.checks.end(), [](const IntegrityCheck& c) {
    return c.scope == "Volume 'Data' Snapshot 'kept' FS B-Tree";
  });
  ASSERT_NE(check, report.checks.end());
  EXPECT_THAT(check->message, HoldsBoth("'/d/.DS_Store'", "not marked sparse"));
}

TEST(RecordValues, StatNamesTheAttributesThatItCouldNotRead) {
  ImageBuilder builder;
  VolumeBuilder& v = neighbourhood(builder);
  v.file("/d/f", "data").xattr("/d/f", "a", Content(bytes_of("one"))).xattr("/d/f", "b", Content(bytes_of("two")));
  v.xattr("/d/f", "c", Content(bytes_of("three")));
  const uint64_t inode = v.inode_of("/d/f");
  Image image = builder.build();
  const auto leaves = leaves_holding_only(image, image.layout.volumes[0].tree, inode, RecordType::Xattr);
  ASSERT_FALSE(leaves.empty());
  for (const NodeLayout& leaf : leaves) image.corrupt(leaf.block);
  const Volume volume = must(open_container(image.bytes)->open_volume(0));

  const EntryDetails details = must(volume.entry_details("/d/f"));
  EXPECT_THAT(details.warnings,
              testing::ElementsAre(testing::StartsWith("Extended attributes: Fletcher-64 checksum mismatch at block")));
  EXPECT_EQ(text_of(must(volume.read_file("/d/f"))), "data");
}

// A link's target carries no warning, and the zeros of a hole would cut it short as if it ended there.
TEST(RecordValues, ALinkWhoseTargetHasAHoleHasNoTarget) {
  ImageBuilder builder;
  VolumeBuilder& v = neighbourhood(builder);
  v.symlink("/d/l", "x")
      .stream_xattr("/d/l", "com.apple.fs.symlink", Content(zeros_within()), {.zero_blocks = ZeroBlocks::kHoles});
  const auto container = open_container(builder);
  const Volume volume = must(container->open_volume(0));

  EXPECT_THAT(error_of(volume.symlink_target(must(volume.resolve_path("/d/l")).inode)),
              testing::HasSubstr("which an attribute's stream never has"));
  EXPECT_THAT(must(volume.entry_details("/d/l")).warnings,
              testing::ElementsAre(testing::HasSubstr("which an attribute's stream never has")));
  const TempFolder out;
  const auto exported = volume.export_path("/d", out.path(), {});
  // No link arrives with the target cut short.
  EXPECT_THAT(must(exported).warnings, testing::Contains(testing::HasSubstr("'l'")));
  EXPECT_FALSE(std::filesystem::is_symlink(out / "d" / "l"));
  EXPECT_FALSE(container->verify_integrity().healthy);
}

TEST(RecordValues, AMarkedSparseFileAndAnIntactVolumeHaveNothingToSay) {
  ImageBuilder builder;
  VolumeBuilder& v = builder.volume("Data", kSmallNodes);
  Bytes holes = Content::noise(4 * 4096, 3).bytes();
  std::fill(holes.begin() + 4096, holes.begin() + 3 * 4096, 0);
  v.file("/holes", holes, {.extent_blocks = 1, .zero_blocks = ZeroBlocks::kHoles});
  v.sparse_file("/sparse", 9 * 4096);
  v.compressed_file("/stored", Content::prose(900), Compression::kZlibInline, {ChunkForm::kStored});
  v.compressed_file("/lzvn", Content::prose(900), Compression::kLzvnInline, {ChunkForm::kStored});
  v.snapshot("one").file("/later", "x");
  const auto container = open_container(builder);
  const Volume volume = must(container->open_volume(0));

  for (const std::string_view path : {"/holes", "/sparse", "/stored", "/lzvn", "/later"}) {
    const auto content = volume.open_file(path);
    ASSERT_TRUE(content) << error_of(content);
    EXPECT_THAT(content->warnings(), testing::IsEmpty()) << path;
    EXPECT_THAT(must(volume.entry_details(path)).warnings, testing::IsEmpty()) << path;
  }
  EXPECT_EQ(must(volume.read_file("/holes")), holes);
  const TempFolder out;
  EXPECT_THAT(must(volume.export_path("/", out.path(), {})).warnings, testing::IsEmpty());
  EXPECT_TRUE(container->verify_integrity().healthy);
}

}  // namespace
}  // namespace brackwen::test
