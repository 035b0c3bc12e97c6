/*
 * Imports host files and folders into an overlay on a volume and checks what gets staged. Each
 * test builds its sources in a temporary folder, calls import, then checks the returned result or
 * error and what the summary reports. Where an import must be refused, a summary taken beforehand
 * has to show the same changes after the error. Where a file would be replaced, a first call
 * yields the consent that a second call hands back.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "app/overlay/overlay_fixture.h"
#include "support/consent.h"

namespace brackwen::test {
namespace {

using testing::ElementsAre;

namespace fs = std::filesystem;

TEST(StagedImport, FoldersBecomeStagedFoldersAndOnlyFilesCount) {
  TempFolder host;
  write_text(host / "tree/top.txt", "top");
  write_text(host / "tree/deep/er/leaf.txt", "leaf");
  write_text(host / "tree/back\\slash.txt", "a backslash is a character like any other");
  fs::create_directories(host / "tree/empty");
  fs::create_directories(host / "lonely");

  StagingArea staging;
  must(staging->create_folder(staging.volume, "/", "in"));
  // The trailing slash of "tree/" must not cost the folder its name: it still arrives as /in/tree.
  const MutationResult imported =
      must(staging->import(staging.volume, "/in", std::vector{(host / "tree/").string(), (host / "lonely").string()}));
  EXPECT_EQ(imported.affected_path, "/in");
  // Nine changes are staged, yet the count is 3, for the three files. /in and the five folders
  // below it appear just as mkdir lines.
  EXPECT_EQ(imported.count, 3U);
  EXPECT_THAT(imported.warnings, ElementsAre());
  EXPECT_THAT(changes_of(*imported.overlay),
              ElementsAre("/in mkdir", "/in/lonely mkdir", "/in/tree mkdir", "/in/tree/back\\slash.txt added (41)",
                          "/in/tree/deep mkdir", "/in/tree/deep/er mkdir", "/in/tree/deep/er/leaf.txt added (4)",
                          "/in/tree/empty mkdir", "/in/tree/top.txt added (3)"));
}

TEST(StagedImport, NamesWhatItLeavesOut) {
  TempFolder host;
  write_text(host / "real.txt", "real");
  fs::create_symlink(host / "real.txt", host / "link.txt");
  // This link points back at the folder that holds it, so a walk that followed it would go round
  // in circles.
  fs::create_directory_symlink(host.path(), host / "loop");
  ASSERT_EQ(::mkfifo((host / "fifo").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (host / "sock").string();
  // sun_path is a fixed array. The strict comparison leaves room for the final null, which the
  // zeroed address already supplies.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // bind creates the socket's node in the folder, and closing the descriptor leaves it there for
  // the import to meet.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(listener);

  // The staging area lies inside the folder that is imported.
  const auto overlay = must(Overlay::create("UUID", host.path()));
  const Volume volume = must(empty_container()->open_volume(0));
  // Puts content into the staging folder before the import, so that walking into it would stage
  // more than real.txt.
  must(overlay->save_text(volume, "/already.txt", "staged"));
  // link.txt is reached twice, through the folder and as a source of its own. The first warning
  // carries the folder's name, the second the bare file name.
  const MutationResult imported =
      must(overlay->import(volume, "/", std::vector{host.path().string(), (host / "link.txt").string()}));
  EXPECT_EQ(imported.count, 1U);
  const std::string top = host.path().filename().string();
  std::vector<std::string> warnings = imported.warnings;
  // Directory iteration has no fixed order, so the warnings are sorted before they are compared.
  std::ranges::sort(warnings);
  EXPECT_THAT(warnings,
              ElementsAre("Skipped FIFO or socket: " + top + "/fifo", "Skipped FIFO or socket: " + top + "/sock",
                          "Skipped link: " + top + "/link.txt", "Skipped link: " + top + "/loop",
                          "Skipped link: link.txt", "Skipped the staging folder: " + top + "/brackwen-overlay"));
  EXPECT_THAT(changes_of(*imported.overlay),
              ElementsAre("/already.txt modified (6)", "/" + top + " mkdir", "/" + top + "/real.txt added (4)"));
}

// Whatever refuses an import is found before anything is staged, and the overlay and its summary stay as they were.
TEST(StagedImport, IsWholeOrNothing) {
  TempFolder host;
  write_text(host / "chosen/a.txt", "a");
  write_text(host / "chosen/d/b.txt", "b");
  write_text(host / "chosen/d/e/c.txt", "c");
  write_text(host / "chosen/z.txt", "z");
  write_text(host / "unnamed/ok.txt", "ok");
  // The byte 0xff cannot occur in UTF-8, so this name is refused, and the valid ok.txt beside it
  // must not be staged either.
  write_text(host / "unnamed/bad\xff.txt", "not UTF-8");
  write_text(host / "onto-folder/sub", "a file where the volume has a folder");
  write_text(host / "unreadable/first.txt", "1");
  write_text(host / "unreadable/second.txt", "2");
  // The file can still be listed, so the failure comes when its content is read, possibly after
  // first.txt was staged.
  fs::permissions(host / "unreadable/second.txt", fs::perms::none);

  ImageBuilder builder;
  // inner.txt makes sub a folder on the volume, where the host has a file of that name. z.txt
  // exists on both sides and so needs consent.
  builder.volume("Data").file("/onto-folder/sub/inner.txt", "inner").file("/chosen/z.txt", "volume z");
  StagingArea staging(open_container(builder));
  // An earlier change gives the comparisons something to lose: an undo that emptied the whole
  // overlay would show.
  must(staging->save_text(staging.volume, "/staged.txt", "earlier"));
  const OverlaySummary before = staging->summary();
  const struct {
    const char* chosen;
    std::string error;
  } cases[] = {
      {"chosen", "1 existing file would be replaced: chosen/z.txt"},
      {"unnamed", "Invalid source filename"},
      {"onto-folder", "'onto-folder/sub' is a folder there, and a file does not replace a folder"},
      {"missing", HostError(std::errc::no_such_file_or_directory).message()},
  };
  for (const auto& [chosen, error] : cases) {
    EXPECT_EQ(error_of(staging->import(staging.volume, "/", std::vector{(host / chosen).string()})), error) << chosen;
    EXPECT_EQ(changes_of(staging->summary()), changes_of(before)) << chosen;
  }
  // One that fails while copying takes back what it staged. (As root, every file can be read.)
  if (::geteuid() != 0) {
    EXPECT_THAT(error_of(staging->import(staging.volume, "/", std::vector{(host / "unreadable").string()})),
                testing::Not(testing::IsEmpty()));
    EXPECT_EQ(changes_of(staging->summary()), changes_of(before));
    EXPECT_THAT(listing_of(staging, "/"), ElementsAre("chosen", "onto-folder", "staged.txt [Overlay (modified)]"));
  }

  // A plan stages nothing, and only what it named may be replaced.
  const auto import_chosen = [&](const ReplaceConsent& consent) {
    return staging->import(staging.volume, "/", std::vector{(host / "chosen").string()}, consent);
  };
  const ReplaceConsent agreed = agreed_to(import_chosen);
  EXPECT_EQ(agreed.paths, std::vector<std::string>{"chosen/z.txt"});
  EXPECT_EQ(changes_of(staging->summary()), changes_of(before));
  // This consent names a.txt, which would replace nothing, so z.txt stays uncovered and the import
  // is refused.
  EXPECT_EQ(error_of(import_chosen({.kind = ReplaceConsent::Kind::Agreed, .folder = "/", .paths = {"chosen/a.txt"}})),
            "1 existing file would be replaced: chosen/z.txt");
  // a, b, c and z are counted, the replaced file just like the new ones.
  EXPECT_EQ(must(import_chosen(agreed)).count, 4U);
  EXPECT_EQ(staged_text(*staging, "/chosen/z.txt"), "z");

  // Two chosen files of one name, where the folder holds that name already: agreeing to replace it lets neither take
  // the other's place.
  write_text(host / "other/z.txt", "another z");
  const std::vector<std::string> both{(host / "chosen/z.txt").string(), (host / "other/z.txt").string()};
  const auto import_both = [&](const ReplaceConsent& consent) {
    return staging->import(staging.volume, "/chosen", both, consent);
  };
  // Taken anew, since the import above changed the overlay.
  const OverlaySummary with_chosen = staging->summary();
  EXPECT_EQ(error_of(import_both(agreed_to(import_both))), "'z.txt' adında bir öğe zaten var.");
  EXPECT_EQ(changes_of(staging->summary()), changes_of(with_chosen));
  EXPECT_EQ(staged_text(*staging, "/chosen/z.txt"), "z");
}

TEST(StagedImport, FailsOnPathsWithoutAName) {
  StagingArea staging;
  TempFolder host;
  // Neither "/" nor a path ending in ".." has a last component that could name the staged entry.
  const std::vector<std::string> rootless{"/", (host / "..").string()};
  for (const std::string& path : rootless)
    EXPECT_EQ(error_of(staging->import(staging.volume, "/", std::vector{path})), "Invalid source filename") << path;
  EXPECT_EQ(error_of(staging->import(staging.volume, "/nowhere", std::vector{host.path().string()})),
            "Path not found in APFS volume: /nowhere");
  EXPECT_FALSE(staging->summary().active);
}

}  // namespace
}  // namespace brackwen::test
