// A host folder that is moved or replaced after it was opened is never acted on under its old name: every command
// refuses, naming the path, and nothing that now has the name changes. A drive started before serves what was opened.

#include <functional>

#include "../webdav/dav_client.h"
#include "app/commands/mounted_branch.h"
#include "app/mounted/host_copies.h"
#include "app/mounted/host_reads.h"
#include "app/mounted/host_writes.h"
#include "app/mounted/open_in_system.h"
#include "app/webdav/drive_registry.h"
#include "mounted_folder.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test::must;
using test::RecordingHost;
using test::tree_of;
using test::write_text;

/// What every folder here holds at first: each command below succeeds on it.
void fill(const fs::path& folder, std::string_view owner) {
  write_text(folder / "p.txt", owner);
  write_text(folder / "sub/q.txt", owner);
}

template <class T>
std::string outcome(const TextResult<T>& result) {
  return result ? "ok" : result.error();
}

/// Every command that acts on a host folder, in an order in which each succeeds on a folder that `fill` made, with
/// what each answered: "ok", or its error.
std::vector<std::pair<std::string, std::string>> run_every_command(const MountedSource& source, const fs::path& scratch,
                                                                   const RecordingHost& host) {
  DriveRegistry drives;
  write_text(scratch / "imported.txt", "imported");
  const std::vector<std::pair<std::string, std::function<std::string()>>> commands = {
      {"list", [&] { return outcome(mounted_list_dir(source, 0, "/")); }},
      {"stat", [&] { return outcome(mounted_stat_entry(source, 0, "/p.txt")); }},
      {"preview", [&] { return outcome(mounted_preview_read(source, 0, "/p.txt", 0, [](auto) { return 100; })); }},
      {"search", [&] { return outcome(mounted_search(source, 0, "/", {})); }},
      {"space", [&] { return outcome(mounted_analyze_space(source, 0, "/")); }},
      {"audit", [&] { return outcome(mounted_integrity_report(source)); }},
      {"export", [&] { return outcome(mounted_export_path(source, 0, "/sub", scratch / "exported", true)); }},
      {"open in system", [&] { return outcome(open_mounted_entry_in_os(source, 0, "/p.txt", false, host)); }},
      {"create folder",
       [&] { return outcome(mounted_create_folder(source, 0, std::string_view("/"), std::string_view("new"))); }},
      {"import", [&] { return outcome(mounted_import_files(source, 0, "/new", {scratch / "imported.txt"})); }},
      {"save", [&] { return outcome(mounted_save_text_file(source, 0, "/p.txt", "saved")); }},
      {"create file", [&] { return outcome(mounted_create_text_file(source, 0, "/made.txt", "made")); }},
      {"rename", [&] { return outcome(mounted_rename_entry(source, 0, "/made.txt", "renamed.txt")); }},
      {"copy", [&] { return outcome(mounted_transfer_entries(source, 0, {"/renamed.txt"}, "/sub", "copy")); }},
      {"duplicate", [&] { return outcome(mounted_transfer_entries(source, 0, {"/sub/q.txt"}, "/", "duplicate")); }},
      {"move", [&] { return outcome(mounted_transfer_entries(source, 0, {"/renamed.txt"}, "/new", "move")); }},
      {"delete", [&] { return outcome(mounted_delete_entry(source, 0, "/sub/q.txt")); }},
      {"start drive", [&] { return outcome(mounted_start_drive(source, drives, 0, 0, false, {})); }},
  };
  std::vector<std::pair<std::string, std::string>> answers;
  answers.reserve(commands.size());
  for (const auto& [name, run] : commands) answers.emplace_back(name, run());
  return answers;
}

void expect_every_command_refused(const MountedSource& source, const fs::path& drive) {
  const test::TempFolder scratch;
  const RecordingHost host;
  const std::string refusal =
      fmt::format("'{}' is no longer the folder that was opened: it was moved, replaced or unmounted. Open it again.",
                  drive.string());
  for (const auto& [command, answer] : run_every_command(source, scratch.path(), host)) {
    EXPECT_EQ(answer, refusal) << command;
  }
  EXPECT_TRUE(host.opened.empty());
  EXPECT_FALSE(fs::exists(scratch / "exported"));
}

TEST(ReplacedHostFolder, AnUntouchedFolderTakesEveryCommand) {
  const test::MountedFolder volume;
  fill(volume.root, "MINE");
  const test::TempFolder scratch;
  const RecordingHost host;
  for (const auto& [command, answer] : run_every_command(*volume.source, scratch.path(), host)) {
    EXPECT_EQ(answer, "ok") << command;
  }
  EXPECT_EQ(tree_of(volume.root), (test::Tree{{"new", "<folder>"},
                                              {"new/imported.txt", "imported"},
                                              {"new/renamed.txt", "made"},
                                              {"p.txt", "saved"},
                                              {"sub", "<folder>"},
                                              {"sub/q copy.txt", "MINE"},
                                              {"sub/renamed.txt", "made"}}));
  EXPECT_EQ(test::read_text(scratch / "exported/sub/q.txt"), "MINE");
  EXPECT_EQ(host.opened, std::vector{HostPath(volume / "p.txt")});
}

// Each way of putting something else at the folder's path; what then has the path holds what the folder held, so that
// any command acting on it would succeed there.
TEST(ReplacedHostFolder, EveryCommandRefusesByNameAndWhatHasThePathNowStaysAsItWas) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& drive, const fs::path& victim)> replace;
    std::string drive_answer;  ///< Of a drive started before, asked for /p.txt.
  };
  const std::vector<Case> cases = {
      {"moved, and a link to another folder in its place",
       [](const fs::path& drive, const fs::path& victim) {
         fs::rename(drive, drive.string() + ".moved");
         fs::create_symlink(victim, drive);
       },
       "MINE"},
      {"emptied, removed and made again",
       [](const fs::path& drive, const fs::path& /*victim*/) {
         for (const auto& entry : fs::directory_iterator(drive)) fs::remove_all(entry.path());
         fs::remove(drive);
         fs::create_directory(drive);
         fill(drive, "VICTIM");
       },
       "404 Not Found"},
      {"moved away, and nothing in its place",
       [](const fs::path& drive, const fs::path& /*victim*/) { fs::rename(drive, drive.string() + ".moved"); }, "MINE"},
  };
  for (const Case& replaced : cases) {
    SCOPED_TRACE(replaced.what);
    const test::TempFolder x;
    const fs::path drive = x / "drive";
    const fs::path victim = x / "victim";
    fill(drive, "MINE");
    fill(victim, "VICTIM");
    const auto source = must(open_mounted_source(drive.string()));
    DriveRegistry drives;
    const uint16_t port = must(mounted_start_drive(*source, drives, 0, 0, false, {})).info.port;

    replaced.replace(drive, victim);
    const test::Tree victim_before = tree_of(victim);
    const test::Tree drive_before = fs::exists(drive) ? tree_of(drive) : test::Tree{};
    expect_every_command_refused(*source, drive);
    EXPECT_EQ(tree_of(victim), victim_before);
    EXPECT_EQ(fs::exists(drive) ? tree_of(drive) : test::Tree{}, drive_before);

    const test::HttpAnswer served = test::ask(port, "GET", "/p.txt");
    EXPECT_EQ(served.status == "200 OK" ? served.body : served.status, replaced.drive_answer);
  }
}

// A disk taken out and another mounted at the same path. Nothing is held between commands, so the first one unmounts
// while its source is open; the new one can have the same device and folder numbers.
TEST(ReplacedHostFolder, AnotherDiskMountedAtThePathIsRefusedAndTheFirstStillUnmounts) {
  const test::TempFolder x;
  const fs::path drive = x / "drive";
  auto first = test::TmpfsMount::at(drive);
  if (!first) GTEST_SKIP() << "no file system can be mounted here";
  fill(drive, "MINE");
  // Opened as a folder, and as the disk that the host found mounted there.
  const auto scan = std::make_shared<const DiskScan>(DiskScan{
      .disks = {
          {.identifier = "sdz",
           .device_path = "/dev/sdz",
           .model = "Stick",
           .has_apfs = true,
           .partitions = {{.identifier = "sdz1", .name = "Stick", .mount_point = drive.string(), .is_apfs = true}}}}});
  const std::vector sources = {must(open_mounted_source(drive.string())), must(open_mounted_source("sdz1", scan))};
  for (const auto& source : sources) ASSERT_EQ(mounted_list_dir(*source, 0, "/")->size(), 2U);

  ASSERT_TRUE(first->unmount()) << "an open source keeps the disk busy";
  for (const auto& source : sources) expect_every_command_refused(*source, drive);

  auto second = test::TmpfsMount::at(drive);
  ASSERT_TRUE(second);
  fill(drive, "OTHER DISK");
  const test::Tree before = tree_of(drive);
  for (const auto& source : sources) expect_every_command_refused(*source, drive);
  EXPECT_EQ(tree_of(drive), before);
  EXPECT_TRUE(second->unmount());
}

}  // namespace
}  // namespace brackwen
