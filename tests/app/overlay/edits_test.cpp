#include <thread>

#include "app/overlay/overlay_fixture.h"

namespace brackwen::test {
namespace {

using testing::ElementsAre;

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
  StagingArea staging;
  const MutationResult folder = must(staging->create_folder("/", " x "));
  EXPECT_EQ(folder.mode, "safe-overlay");
  EXPECT_EQ(folder.affected_path, "/ x ");
  EXPECT_EQ(folder.count, 1U);

  const MutationResult saved = must(staging->save_text("//docs/./\u00e7ay.txt", "\u00e7ay"));
  EXPECT_EQ(saved.affected_path, "/docs/\u00e7ay.txt");
  EXPECT_EQ(saved.count, 4U);  // bytes, not characters
  EXPECT_EQ(must(staging->save_text("/empty", "")).count, 0U);

  const MutationResult removed = must(staging->remove("/gone/"));
  EXPECT_EQ(removed.affected_path, "/gone/");
  ASSERT_TRUE(removed.overlay);
  EXPECT_TRUE(removed.overlay->active);
  EXPECT_EQ(removed.overlay->change_count, 4U);
  EXPECT_THAT(changes_of(*removed.overlay),
              ElementsAre("/ x  mkdir", "/docs/\u00e7ay.txt modified (4)", "/empty modified (0)", "/gone deleted"));
}

TEST(StagedEdits, RefuseWhatCannotBeStaged) {
  StagingArea staging;
  EXPECT_EQ(error_of(staging->create_folder("/a/..", "x")), "Unsafe overlay path: /a/../x");
  EXPECT_EQ(error_of(staging->create_folder("/", "..")), "Geçersiz dosya/klasör adı: '..'");
  EXPECT_EQ(error_of(staging->save_text("/", "x")), "Invalid overlay target path");
  EXPECT_EQ(error_of(staging->remove("/./")), "Cannot delete volume root.");
  EXPECT_FALSE(staging->summary().active);
}

TEST(StagedEdits, DeletionHidesWhatLiesBelowButForgetsOnlyThePathItself) {
  StagingArea staging;
  must(staging->save_text("/d/kept.txt", "kept"));
  must(staging->save_text("/d.txt", "sibling"));
  must(staging->save_text("/gone.txt", "gone"));
  const HostPath gone_copy = staging->find_staged_file("/gone.txt")->host_path;
  must(staging->remove("/d"));
  must(staging->remove("/gone.txt"));

  EXPECT_FALSE(std::filesystem::exists(gone_copy));
  EXPECT_TRUE(staging->is_staged_deleted("/d/kept.txt"));
  EXPECT_FALSE(staging->find_staged_file("/d/kept.txt"));
  EXPECT_EQ(staged_text(*staging, "/d.txt"), "sibling");
  EXPECT_THAT(changes_of(*staging),
              ElementsAre("/d deleted", "/d.txt modified (7)", "/d/kept.txt modified (4)", "/gone.txt deleted"));

  // Staging the path again brings it back, and the volume's content below it with it.
  must(staging->create_folder("/", "d"));
  EXPECT_EQ(staged_text(*staging, "/d/kept.txt"), "kept");
}

TEST(StagedEdits, ATemporaryNameNeverReplacesAStagedFile) {
  StagingArea staging;
  must(staging->save_text("/a.part", "the work in a.part"));
  must(staging->save_text("/a", "a"));
  must(staging->save_text("/a", "a again"));
  EXPECT_EQ(staged_text(*staging, "/a.part"), "the work in a.part");
  EXPECT_EQ(staged_text(*staging, "/a"), "a again");
}

TEST(StagedEdits, ANewFileTakesOnlyANameThatTheMergedViewLeavesFree) {
  StagingArea staging;
  const auto container = documents();
  must(staging->save_text("/work.txt", "only copy"));
  must(staging->create_folder("/", "w"));
  must(staging->remove("/a/x.txt"));

  for (const auto& [taken, name] : {std::pair{"/b.txt", "b.txt"},
                                    {"/a", "a"},
                                    {"/a/link", "link"},
                                    {"/l", "l"},
                                    {"/work.txt", "work.txt"},
                                    {"/w", "w"}}) {
    EXPECT_EQ(error_of(staging->create_text(*container, 0, taken, "new")),
              fmt::format("'{}' adında bir öğe zaten var.", name));
  }
  EXPECT_EQ(staged_text(*staging, "/work.txt"), "only copy");

  // A volume that cannot answer holds nothing that we know of, and so leaves no name free.
  EXPECT_THAT(error_of(staging->create_text(*container, 7, "/fresh.txt", "new")),
              testing::Not(testing::HasSubstr("zaten var")));
  EXPECT_FALSE(staging->find_staged_file("/fresh.txt"));

  for (const char* free : {"/fresh.txt", "/a/x.txt", "/w/inside.txt"}) {
    EXPECT_EQ(must(staging->create_text(*container, 0, free, "new")).affected_path, free);
    EXPECT_EQ(staged_text(*staging, free), "new") << free;
  }
}

TEST(StagedRename, OfFilesFromTheVolumeAndFromTheOverlay) {
  StagingArea staging;
  const auto container = documents();

  const MutationResult renamed = must(staging->rename(*container, 0, "/b.txt", "c.txt"));
  EXPECT_EQ(renamed.affected_path, "/c.txt");
  EXPECT_EQ(staged_text(*staging, "/c.txt"), "volume b");

  must(staging->save_text("/n.txt", "new"));
  const HostPath before = staging->find_staged_file("/n.txt")->host_path;
  must(staging->rename(*container, 0, "/n.txt", "m.txt"));
  EXPECT_FALSE(std::filesystem::exists(before));
  EXPECT_EQ(staged_text(*staging, "/m.txt"), "new");

  EXPECT_THAT(changes_of(*staging), ElementsAre("/b.txt deleted", "/c.txt renamed (8) <- /b.txt",
                                                "/m.txt renamed (3) <- /n.txt", "/n.txt deleted"));
  EXPECT_THAT(listing_of(*staging, *container, "/"),
              ElementsAre("a", "c.txt [Overlay (renamed)]", "l", "m.txt [Overlay (renamed)]"));

  // Nothing changes for the same name, and the answer is the path.
  EXPECT_EQ(must(staging->rename(*container, 0, "/c.txt", "c.txt")).affected_path, "/c.txt");
  EXPECT_EQ(changes_of(*staging).size(), 4U);
}

TEST(StagedRename, RefusesTheRootLinksAndStagedWorkInTheWay) {
  StagingArea staging;
  const auto container = documents();
  must(staging->save_text("/work.txt", "only copy"));
  must(staging->save_text("/w/inside.txt", "only copy too"));
  const auto before = changes_of(*staging);

  EXPECT_EQ(error_of(staging->rename(*container, 0, "/", "x")), "Birim kökü yeniden adlandırılamaz.");
  EXPECT_EQ(error_of(staging->rename(*container, 0, "/b.txt", "work.txt")), "'work.txt' adında bir öğe zaten var.");
  EXPECT_EQ(error_of(staging->rename(*container, 0, "/a", "w")), "'w' adında bir öğe zaten var.");
  EXPECT_EQ(error_of(staging->rename(*container, 0, "/l", "m")),
            "Could not read file content for safe overlay rename.");
  EXPECT_EQ(error_of(staging->rename(*container, 0, "/missing", "m")),
            "Could not read file content for safe overlay rename.");
  EXPECT_EQ(error_of(staging->rename(*container, 0, "/b.txt", "a/b")), "Geçersiz dosya/klasör adı: 'a/b'");
  EXPECT_EQ(changes_of(*staging), before);
  EXPECT_EQ(staged_text(*staging, "/work.txt"), "only copy");
}

TEST(StagedRename, AFolderTakesAlongWhatTheMergedViewShows) {
  StagingArea staging;
  const auto container = documents();
  must(staging->save_text("/a/x.txt", "edited x"));
  must(staging->save_text("/a/sub/new.txt", "new"));
  must(staging->remove("/a/sub/y.txt"));
  must(staging->create_folder("/a", "empty"));

  EXPECT_EQ(must(staging->rename(*container, 0, "/a", "z")).affected_path, "/z");
  EXPECT_THAT(listing_of(*staging, *container, "/"), ElementsAre("z [Overlay (+Yeni)]", "b.txt", "l"));
  EXPECT_THAT(listing_of(*staging, *container, "/z"),
              ElementsAre("empty [Overlay (+Yeni)]", "sub [Overlay (+Yeni)]", "x.txt [Overlay (renamed)]"));
  EXPECT_THAT(listing_of(*staging, *container, "/z/sub"), ElementsAre("new.txt [Overlay (renamed)]"));
  EXPECT_EQ(staged_text(*staging, "/z/x.txt"), "edited x");
  // What was staged below the old folder moved with it rather than being applied twice.
  EXPECT_THAT(changes_of(*staging),
              ElementsAre("/a deleted", "/z mkdir", "/z/empty mkdir", "/z/sub mkdir",
                          "/z/sub/new.txt renamed (3) <- /a/sub/new.txt", "/z/x.txt renamed (8) <- /a/x.txt"));

  // A folder that only the overlay has is a folder like any other.
  EXPECT_EQ(must(staging->rename(*container, 0, "/z", "again")).affected_path, "/again");
  EXPECT_EQ(staged_text(*staging, "/again/sub/new.txt"), "new");
  EXPECT_TRUE(staging->is_staged_folder("/again/empty"));
  EXPECT_FALSE(staging->is_staged_folder("/z"));
}

}  // namespace
}  // namespace brackwen::test

namespace brackwen::test {
namespace {

// Each change is one step: concurrent changes, listings and summaries never see half of one.
TEST(StagedEdits, ConcurrentChangesAndReadsEachSeeWholeSteps) {
  StagingArea staging;
  constexpr int kWriters = 4;
  constexpr int kFiles = 25;
  std::vector<std::jthread> threads;
  threads.reserve(kWriters);
  for (int writer = 0; writer < kWriters; ++writer) {
    threads.emplace_back([&, writer] {
      const std::string folder = fmt::format("w{}", writer);
      must(staging->create_folder("/", folder));
      for (int file = 0; file < kFiles; ++file) {
        must(staging->save_text(fmt::format("/{}/{}.txt", folder, file), "content"));
        if (file % 5 == 0) must(staging->remove(fmt::format("/{}/{}.txt", folder, file)));
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 50; ++round) {
      const OverlaySummary summary = staging->summary();
      EXPECT_EQ(summary.change_count, summary.changes.size());
      for (const EntryRecord& entry : staging->merge_listing("/w0", {})) EXPECT_EQ(entry.size_bytes, 7U);
    }
  });
  threads.clear();

  const OverlaySummary summary = staging->summary();
  EXPECT_EQ(summary.change_count, static_cast<uint64_t>(kWriters * (1 + kFiles)));
  EXPECT_EQ(staging->merge_listing("/w3", {}).size(), static_cast<size_t>(kFiles - kFiles / 5));
}

}  // namespace
}  // namespace brackwen::test
