#include <sys/stat.h>

#include "app/overlay/overlay_fixture.h"

namespace brackwen::test {
namespace {

using testing::ElementsAre;

namespace fs = std::filesystem;

MutationResult import_paths(Overlay& overlay, std::string_view dest, const std::vector<std::string>& paths) {
  return must(overlay.import(dest, paths));
}

TEST(StagedImport, FoldersBecomeStagedFoldersAndOnlyFilesCount) {
  TempFolder host;
  write_text(host / "tree/top.txt", "top");
  write_text(host / "tree/deep/er/leaf.txt", "leaf");
  fs::create_directories(host / "tree/empty");
  fs::create_directories(host / "lonely");

  StagingArea staging;
  const MutationResult imported =
      import_paths(*staging, "/in", {(host / "tree/").string(), (host / "lonely").string()});
  EXPECT_EQ(imported.affected_path, "/in");
  EXPECT_EQ(imported.count, 2U);
  EXPECT_THAT(changes_of(*imported.overlay),
              ElementsAre("/in/lonely mkdir", "/in/tree mkdir", "/in/tree/deep mkdir", "/in/tree/deep/er mkdir",
                          "/in/tree/deep/er/leaf.txt added (4)", "/in/tree/empty mkdir", "/in/tree/top.txt added (3)"));
}

TEST(StagedImport, SkipsLinksSpecialFilesAndTheStagingArea) {
  TempFolder host;
  write_text(host / "real.txt", "real");
  fs::create_symlink(host / "real.txt", host / "link.txt");
  fs::create_directory_symlink(host.path(), host / "loop");
  ASSERT_EQ(::mkfifo((host / "fifo").c_str(), 0600), 0);

  // The staging area lies inside the folder that is imported.
  const auto overlay = must(Overlay::create("UUID", host.path()));
  must(overlay->save_text("/already.txt", "staged"));
  const MutationResult imported = import_paths(*overlay, "/", {host.path().string(), (host / "link.txt").string()});
  EXPECT_EQ(imported.count, 1U);
  const std::string top = "/" + host.path().filename().string();
  EXPECT_THAT(changes_of(*imported.overlay),
              ElementsAre("/already.txt modified (6)", top + " mkdir", top + "/real.txt added (4)"));
}

TEST(StagedImport, ReplacesAStagedFileOfTheSameName) {
  TempFolder host;
  write_text(host / "a.txt", "from the host");
  StagingArea staging;
  must(staging->save_text("/d/a.txt", "earlier"));
  import_paths(*staging, "/d", {(host / "a.txt").string()});
  EXPECT_EQ(staged_text(*staging, "/d/a.txt"), "from the host");
  EXPECT_THAT(changes_of(*staging), ElementsAre("/d/a.txt added (13)"));
}

TEST(StagedImport, FailsOnPathsWithoutANameOrThatAreMissing) {
  TempFolder host;
  write_text(host / "first.txt", "1");
  StagingArea staging;
  const std::vector<std::string> rootless{"/", (host / "..").string()};
  for (const std::string& path : rootless)
    EXPECT_EQ(error_of(staging->import("/", std::vector{path})), "Invalid source filename") << path;
  const std::vector<std::string> with_missing{(host / "first.txt").string(), (host / "missing").string()};
  EXPECT_EQ(error_of(staging->import("/", with_missing)), HostError(std::errc::no_such_file_or_directory).message());
  EXPECT_THAT(changes_of(*staging), ElementsAre("/first.txt added (1)"));
}

}  // namespace
}  // namespace brackwen::test
