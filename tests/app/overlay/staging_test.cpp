/*
 * Exercises the folder on disk where an Overlay keeps its staged copies: its name, its
 * permissions, when it is emptied or removed, and which neighbours it leaves alone. Each test
 * hands the path of its own TempFolder to Overlay::create, so the brackwen-overlay root lies
 * inside that folder. Staging names carry a process id, and the tests play live, ended and claimed
 * owners with the parent's id, a reaped child and a held FolderClaim. Results are compared as
 * whole trees or by the start of an error text.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "app/overlay/overlay_fixture.h"

namespace brackwen::test {
namespace {

namespace fs = std::filesystem;

// symlink_status does not follow a link, so these are the bits of the entry itself and never of a
// link's target.
fs::perms permissions_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

TEST(StagingFolder, IsPrivateNamedForTheContainerAndGoesWithTheOverlay) {
  TempFolder temporary;
  auto overlay = must(Overlay::create("1A2B-3C", temporary.path()));
  const fs::path root = temporary / "brackwen-overlay";
  // The dash inside the id becomes an underscore, which leaves the last dash to set off the
  // process id: process 4321 gives 1A2B_3C-4321.
  EXPECT_EQ(overlay->staging_dir(), root / fmt::format("1A2B_3C-{}", ::getpid()));
  EXPECT_EQ(permissions_of(root), fs::perms::owner_all);
  EXPECT_EQ(permissions_of(overlay->staging_dir()), fs::perms::owner_all);
  EXPECT_EQ(overlay->summary().staging_dir, overlay->staging_dir().string());

  const Volume volume = must(empty_container()->open_volume(0));
  must(overlay->create_folder(volume, "/", "a"));
  must(overlay->save_text(volume, "/a/b.txt", "plain text"));
  // The mask drops the owner's bits: mode 0600 leaves none and passes, 0640 leaves group_read and
  // fails.
  EXPECT_EQ(permissions_of(overlay->staging_dir() / "a/b.txt") & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);

  must(overlay->reset());
  EXPECT_TRUE(changes_of(*overlay).empty());
  // A Tree lists folders as well as files, so the staged folder "a" has to be gone too.
  EXPECT_EQ(tree_of(overlay->staging_dir()), Tree{});

  // Copied out first, because the next line destroys the overlay through its pointer, unlike the
  // overlay->reset() call above.
  const fs::path staging = overlay->staging_dir();
  overlay.reset();
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(root));
}

TEST(StagingFolder, NeverUsesWhatSomeoneElsePlanted) {
  TempFolder temporary;
  TempFolder elsewhere;
  fs::create_symlink(elsewhere.path(), temporary / "brackwen-overlay");
  const auto through_link = Overlay::create("UUID", temporary.path());
  EXPECT_THAT(error_of(through_link), testing::StartsWith("Could not initialize overlay staging: "));
  // The link's target began empty, so anything staged through the link would show up here.
  EXPECT_EQ(tree_of(elsewhere.path()), Tree{});

  if (::geteuid() != 0) GTEST_SKIP() << "only root can plant a folder of another user";
  // Removes the link and not the folder it leads to, which frees the name for a real folder.
  fs::remove(temporary / "brackwen-overlay");
  fs::create_directory(temporary / "brackwen-overlay");
  ASSERT_EQ(::chown((temporary / "brackwen-overlay").c_str(), 65534, 65534), 0);
  EXPECT_THAT(error_of(Overlay::create("UUID", temporary.path())),
              testing::StartsWith("Could not initialize overlay staging: "));
}

TEST(StagingFolder, ReopeningTheContainerKeepsTheNewOverlaysCopies) {
  TempFolder temporary;
  auto old_overlay = must(Overlay::create("SAME", temporary.path()));
  const Volume volume = must(empty_container()->open_volume(0));
  must(old_overlay->save_text(volume, "/a.txt", "old"));
  // Same id and same process, so the plain name is still taken by the first overlay.
  const auto new_overlay = must(Overlay::create("SAME", temporary.path()));
  EXPECT_NE(new_overlay->staging_dir(), old_overlay->staging_dir());
  must(new_overlay->save_text(volume, "/a.txt", "new"));

  // Has to come after the new overlay saved its copy: if the two shared a folder, this would
  // delete "new" along with "old".
  old_overlay.reset();
  EXPECT_EQ(staged_text(*new_overlay, "/a.txt"), "new");
  // Once the old one is gone, the name is free for the next.
  const fs::path first_name = temporary / "brackwen-overlay" / fmt::format("SAME-{}", ::getpid());
  EXPECT_EQ(must(Overlay::create("SAME", temporary.path()))->staging_dir(), first_name);
}

TEST(StagingFolder, ALeftoverOfAnEarlierRunIsEmptied) {
  TempFolder temporary;
  // Bears this process's own id, so create arrives at exactly this name and has to empty what it
  // finds.
  const fs::path leftover = temporary / "brackwen-overlay" / fmt::format("UUID-{}", ::getpid());
  write_text(leftover / "secret.txt", "plain text of an earlier run");
  fs::permissions(temporary / "brackwen-overlay", fs::perms::owner_all);
  const auto overlay = must(Overlay::create("UUID", temporary.path()));
  EXPECT_EQ(overlay->staging_dir(), leftover);
  EXPECT_EQ(tree_of(leftover), Tree{});
  EXPECT_EQ(permissions_of(leftover), fs::perms::owner_all);
}

// The id of a process that has just ended.
uint32_t ended_process() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (child == 0) ::_exit(0);
  // Reaping matters: until it is waited for, an ended child stays in the process table and its id
  // still looks alive.
  EXPECT_EQ(::waitpid(child, nullptr, 0), child);
  return static_cast<uint32_t>(child);
}

TEST(StagingFolder, FoldersOfEndedRunsGoWhenTheNextOverlayIsCreated) {
  TempFolder temporary;
  TempFolder elsewhere;
  const fs::path root = temporary / "brackwen-overlay";
  const uint32_t ended = ended_process();
  // The process id has to be recognised both at the end of a name and before a further number.
  for (const std::string& name : {fmt::format("A-{}", ended), fmt::format("B-{}-2", ended)})
    write_text(root / name / "copy.txt", "plain text of a killed run");
  // A live run: its process runs, or it claims its folder where we cannot see its process.
  write_text(root / fmt::format("C-{}", ::getppid()) / "copy.txt", "live");
  const fs::path claimed = root / fmt::format("D-{}", ended_process());
  write_text(claimed / "copy.txt", "live elsewhere");
  // Held to the end of the test. Its process has ended, so without the claim D would be removed
  // just like A and B.
  const FolderClaim held = must(FolderClaim::take(claimed));
  write_text(elsewhere / "kept.txt", "kept");
  // The name carries an ended id, but the entry is a link: it must stay, and its target must keep
  // its file.
  fs::create_directory_symlink(elsewhere.path(), root / fmt::format("E-{}", ended));
  write_text(root / "notes" / "kept.txt", "kept");
  fs::permissions(root, fs::perms::owner_all);

  const auto overlay = must(Overlay::create("NEW", temporary.path()));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(root)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left,
            (std::set<std::string>{fmt::format("C-{}", ::getppid()), claimed.filename().string(),
                                   fmt::format("E-{}", ended), "notes", overlay->staging_dir().filename().string()}));
  EXPECT_EQ(tree_of(elsewhere.path()), (Tree{{"kept.txt", "kept"}}));
}

TEST(StagingFolder, CopiesThatCannotBeRemovedAreReported) {
  TempFolder temporary;
  // Permission bits do not hold root back, and the failure below depends on them.
  const OrdinaryUser user(temporary.path());
  auto overlay = must(Overlay::create("UUID", temporary.path()));
  const std::string staging = overlay->staging_dir().string();
  const Volume volume = must(empty_container()->open_volume(0));
  must(overlay->create_folder(volume, "/", "locked"));
  must(overlay->save_text(volume, "/locked/a.txt", "plain text"));
  // Without write permission on the folder, a.txt can still be found but not unlinked.
  fs::permissions(overlay->staging_dir() / "locked", fs::perms::owner_read | fs::perms::owner_exec);

  const std::string reported = fmt::format("Could not remove overlay staging folder {}: ", staging);
  EXPECT_THAT(error_of(overlay->reset()), testing::StartsWith(reported));
  // The list of changes empties although the copy is still on disk, and discard then reports that
  // same folder again.
  EXPECT_TRUE(changes_of(*overlay).empty());
  EXPECT_THAT(error_of(overlay->discard()), testing::StartsWith(reported));

  fs::permissions(overlay->staging_dir() / "locked", fs::perms::owner_all);
  // A discard that failed can be repeated once the obstacle is gone.
  must(overlay->discard());
  EXPECT_FALSE(fs::exists(staging));
}

}  // namespace
}  // namespace brackwen::test
