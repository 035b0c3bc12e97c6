// A host folder driven through the command probe, as the window drives it: every read and change command works on it.

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>

#include "brackwen-platform/process.h"
#include "support/host_files.h"
#include "support/results.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::write_text;

/// Runs the requests through one probe, and answers its replies in order.
std::vector<json> run_probe(const std::vector<json>& requests) {
  // The probe reads one JSON request per line. dump() without an indent writes no line breaks and
  // escapes those inside strings, so content such as "hello\n" cannot split a request.
  std::string input;
  for (const json& request : requests) input += request.dump() + "\n";
  // The probe keeps the application's state to the end, as the application does, which a leak checker would report.
  const ProcessOutcome outcome =
      test::must(run_process({"env", {"ASAN_OPTIONS=detect_leaks=0", COMMAND_PROBE}, input}));
  // A bad exit code is reported along with the probe's error output but does not stop the test.
  // Callers must compare the number of replies themselves before indexing into them.
  EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;
  std::vector<json> replies;
  std::istringstream lines(outcome.output);
  // json::parse throws on a line that is not JSON, so stray output from the probe fails the test
  // instead of shifting the replies.
  for (std::string line; std::getline(lines, line);) replies.push_back(json::parse(line));
  return replies;
}

// Builds the object that the probe expects, with the keys "cmd" and "args". Commands without
// arguments are given json::object(), because a default json value would be sent as null.
json call(std::string command, json args) { return {{"cmd", std::move(command)}, {"args", std::move(args)}}; }

TEST(MountedFolderCommands, EveryReadAndChangeWorksThroughTheProbe) {
  const test::TempFolder folder;
  // The folder's name matters: "Backup" is what the unlock and drive steps expect as the volume
  // name.
  const fs::path root = folder / "Backup";
  write_text(root / "docs/a.txt", "hello\n");
  write_text(folder / "host/imported.txt", "in");
  write_text(folder / "host/dropped/kept.txt", "kept");
  // The link and the FIFO are there to be skipped by the import of host/dropped, which must still
  // bring in kept.txt.
  fs::create_symlink("kept.txt", folder / "host/dropped/link");
  ASSERT_EQ(::mkfifo((folder / "host/dropped/fifo").c_str(), 0600), 0);
  const std::string volume = root.string();

  // Pairs a request with a check of its "ok" value. The order is part of the test, since later
  // steps use what earlier ones made: n.txt is saved, renamed to m.txt, copied to /docs,
  // duplicated there, and the duplicate is moved to the root and deleted. "duplicate" is given "/"
  // as destDir but lands beside its source. Saving "ü" gives a count of 2 because the count is in
  // bytes, and the query "A" finds a.txt because case is ignored.
  const std::vector<std::pair<json, std::function<void(const json&)>>> steps = {
      {call("open_apfs_source", {{"path", volume}}),
       [](const json& ok) { EXPECT_EQ(ok["sourceKind"], "mounted-apfs"); }},
      {call("get_active_source", json::object()), [&](const json& ok) { EXPECT_EQ(ok["sourcePath"], volume); }},
      {call("unlock_apfs_volume", {{"volumeIndex", 0}, {"passphrase", "unused"}}),
       [](const json& ok) { EXPECT_EQ(ok["volumes"][0]["name"], "Backup"); }},
      {call("list_apfs_dir", {{"volumeIndex", 0}, {"path", "/docs"}}),
       [](const json& ok) { EXPECT_EQ(ok[0]["path"], "/docs/a.txt"); }},
      {call("stat_apfs_entry", {{"volumeIndex", 0}, {"path", "/docs/a.txt"}}),
       [](const json& ok) { EXPECT_EQ(ok["entry"]["sizeBytes"], 6); }},
      {call("preview_apfs_file", {{"volumeIndex", 0}, {"path", "/docs/a.txt"}}),
       [](const json& ok) { EXPECT_EQ(ok["text"], "hello\n"); }},
      {call("search_apfs_volume",
            {{"volumeIndex", 0}, {"startPath", "/"}, {"query", "A"}, {"useRegex", false}, {"extension", "txt"}}),
       [](const json& ok) { EXPECT_EQ(ok["entries"].size(), 1U); }},
      {call("analyze_apfs_space", {{"volumeIndex", 0}, {"startPath", "/"}}),
       [](const json& ok) { EXPECT_EQ(ok["totalFiles"], 1); }},
      {call("verify_apfs_integrity", json::object()), [](const json& ok) { EXPECT_EQ(ok["healthy"], true); }},
      {call(
           "export_apfs_path",
           {{"volumeIndex", 0}, {"apfsPath", "/docs"}, {"destDir", (folder / "out").string()}, {"verifySha256", true}}),
       [](const json& ok) { EXPECT_EQ(ok["filesExported"], 1); }},
      {call("create_apfs_folder", {{"volumeIndex", 0}, {"parentPath", "/"}, {"name", "new"}}),
       [](const json& ok) {
         // Compares the whole reply, so an added or missing key fails too. The order of keys does
         // not matter to the comparison.
         EXPECT_EQ(ok,
                   json::parse(R"({"mode":"native-rw","affectedPath":"/new","count":1,"overlay":null,"warnings":[]})"));
       }},
      {call("save_apfs_text_file", {{"volumeIndex", 0}, {"path", "/new/n.txt"}, {"content", "ü"}}),
       [](const json& ok) { EXPECT_EQ(ok["count"], 2); }},
      {call("rename_apfs_entry", {{"volumeIndex", 0}, {"oldPath", "/new/n.txt"}, {"newName", "m.txt"}}),
       [](const json& ok) { EXPECT_EQ(ok["affectedPath"], "/new/m.txt"); }},
      {call("transfer_apfs_entries",
            {{"volumeIndex", 0}, {"sources", {"/new/m.txt"}}, {"destDir", "/docs"}, {"mode", "copy"}}),
       [](const json& ok) { EXPECT_EQ(ok["affectedPath"], "/docs/m.txt"); }},
      {call("transfer_apfs_entries",
            {{"volumeIndex", 0}, {"sources", {"/docs/m.txt"}}, {"destDir", "/"}, {"mode", "duplicate"}}),
       [](const json& ok) { EXPECT_EQ(ok["affectedPath"], "/docs/m copy.txt"); }},
      {call("transfer_apfs_entries",
            {{"volumeIndex", 0}, {"sources", {"/docs/m copy.txt"}}, {"destDir", "/"}, {"mode", "move"}}),
       [](const json& ok) { EXPECT_EQ(ok["affectedPath"], "/m copy.txt"); }},
      {call("import_files_to_apfs",
            {{"volumeIndex", 0}, {"destDir", "/new"}, {"hostPaths", {(folder / "host/imported.txt").string()}}}),
       [](const json& ok) { EXPECT_EQ(ok["count"], 1); }},
      {call("import_files_to_apfs",
            {{"volumeIndex", 0}, {"destDir", "/new"}, {"hostPaths", {(folder / "host/dropped").string()}}}),
       [](const json& ok) {
         // Entries that cannot be imported do not fail the command; they come back as warnings,
         // with paths that start at the dropped folder.
         EXPECT_EQ(ok["count"], 1);
         std::vector<std::string> warnings = ok["warnings"];
         // A folder's entries are read in no fixed order, so the warnings are sorted first.
         // Capitals sort before small letters, which puts "FIFO" ahead of "link".
         std::ranges::sort(warnings);
         EXPECT_THAT(warnings,
                     testing::ElementsAre("Skipped FIFO or socket: dropped/fifo", "Skipped link: dropped/link"));
       }},
      {call("delete_apfs_entry", {{"volumeIndex", 0}, {"path", "/m copy.txt"}}),
       [](const json& ok) { EXPECT_EQ(ok["affectedPath"], "/m copy.txt"); }},
      {call("get_overlay_summary", json::object()), [](const json& ok) { EXPECT_TRUE(ok.is_null()); }},
      {call("start_webdav_drive", {{"volumeIndex", 0}, {"snapshot", nullptr}, {"port", 0}, {"requireAuth", false}}),
       [](const json& ok) { EXPECT_EQ(ok["info"]["volumeName"], "Backup"); }},
      {call("discover_disks", {{"force", true}}), [](const json& ok) { EXPECT_EQ(ok["os"], "linux"); }},
      {call("create_portable_access_kit", {{"destDir", (folder / "kit").string()}}),
       [](const json& ok) { EXPECT_EQ(ok.size(), 3U); }},
  };
  // Requests that must fail, with the expected text; an empty text accepts whatever error comes
  // back. "/../host" cannot climb above the root, so it means "/host" in the volume, which does
  // not exist, although a folder named host lies right beside the volume.
  const std::vector<std::pair<json, std::string>> refusals = {
      {call("open_apfs_entry_in_os", {{"volumeIndex", 0}, {"path", "/missing"}, {"revealOnly", true}}),
       "Öğe disk üzerinde bulunamadı."},
      {call("apply_overlay_to_dir", {{"destDir", (folder / "applied").string()}}),
       "Mounted APFS volumes already write directly."},
      {call("safe_eject_physical_disk", {{"devicePath", " "}}), "Invalid device path."},
      {call("list_apfs_dir", {{"volumeIndex", 0}, {"path", "/../host"}}), ""},
  };

  // Steps go first and refusals after them, and the loops below rely on that: the reply to refusal
  // i is at steps.size() + i.
  std::vector<json> requests;
  requests.reserve(steps.size() + refusals.size());
  for (const auto& [request, check] : steps) requests.push_back(request);
  for (const auto& [request, text] : refusals) requests.push_back(request);
  // The whole list is sent in one run, so the checks start after the last command has finished,
  // and a failed step does not keep later ones from running.
  const std::vector<json> replies = run_probe(requests);
  // Must hold before the loops, which index the replies by the position of their request.
  ASSERT_EQ(replies.size(), requests.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    // Stops at the first failed step, as later failures would often just follow from it. The test
    // for "ok" is also needed before the next line, because reading a missing key of a const json
    // object is undefined.
    ASSERT_TRUE(replies[i].contains("ok")) << requests[i].dump() << " -> " << replies[i].dump();
    steps[i].second(replies[i]["ok"]);
  }
  for (size_t i = 0; i < refusals.size(); ++i) {
    const json& reply = replies[steps.size() + i];
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    if (!refusals[i].second.empty()) {
      EXPECT_EQ(reply["error"], refusals[i].second);
    }
  }

  // The full tree also shows what must be absent: "m copy.txt" after its deletion, n.txt after its
  // renaming, and the skipped link and FIFO. new/m.txt is still there because copying leaves its
  // source.
  EXPECT_EQ(test::tree_of(root), (test::Tree{{"docs", "<folder>"},
                                             {"docs/a.txt", "hello\n"},
                                             {"docs/m.txt", "ü"},
                                             {"new", "<folder>"},
                                             {"new/dropped", "<folder>"},
                                             {"new/dropped/kept.txt", "kept"},
                                             {"new/imported.txt", "in"},
                                             {"new/m.txt", "ü"}}));
  // Exporting "/docs" creates the folder itself below destDir, hence out/docs/a.txt and not
  // out/a.txt.
  EXPECT_EQ(read_text(folder / "out/docs/a.txt"), "hello\n");
  EXPECT_TRUE(fs::exists(folder / "kit/open-apfs-linux.sh"));
}

// A backslash is one of a name's characters, however the path around it is spelt.
TEST(MountedFolderCommands, DeletingAPathWithABackslashRemovesThatEntryAlone) {
  const test::TempFolder folder;
  const fs::path root = folder / "Backup";
  // The same pair of look-alike folders as in the path guard's test, but here the name also
  // travels through JSON, where the backslash is escaped and must arrive as a single character.
  write_text(root / "k\\l/asked.txt", "");
  write_text(root / "k/l/kept.txt", "kept");
  write_text(root / "trail ", "");
  // The source has to be opened first, in the same run, because the delete requests name a volume
  // index and no folder.
  const std::vector<json> replies = run_probe({
      call("open_apfs_source", {{"path", root.string()}}),
      call("delete_apfs_entry", {{"volumeIndex", 0}, {"path", "/k\\l/"}}),
      call("delete_apfs_entry", {{"volumeIndex", 0}, {"path", "//trail "}}),
  });
  // Without this count, a probe that stopped early would pass the loop below with the few replies
  // it gave.
  ASSERT_EQ(replies.size(), 3U);
  for (const json& reply : replies) EXPECT_TRUE(reply.contains("ok")) << reply.dump();
  // k/l/kept.txt must survive: it is what would be lost if the backslash were read as a separator.
  EXPECT_EQ(test::tree_of(root), (test::Tree{{"k", "<folder>"}, {"k/l", "<folder>"}, {"k/l/kept.txt", "kept"}}));
}

}  // namespace
}  // namespace brackwen
