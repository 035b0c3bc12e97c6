#include <thread>

#include "app/commands/handlers.h"
#include "commands.h"

// How every command reads its arguments, and what it answers before any job runs.

namespace brackwen::test {
namespace {

TEST(Dispatch, NamesThatAreNoCommandAreNotFound) {
  AppState state;
  for (const char* name : {"get_app_inf", "create_portable_access_kitx", "list_apfs_diR", "", " get_app_info"})
    EXPECT_EQ(error(state, name), fmt::format("Command {} not found", name));
  EXPECT_EQ(answer(state, "close_apfs_source"), "null");
}

TEST(Dispatch, EveryCommandThatNeedsASourceSaysNoneIsOpen) {
  AppState state;
  const std::pair<const char*, const char*> calls[] = {
      {"list_apfs_dir", R"({"volumeIndex":0,"path":"/"})"},
      {"stat_apfs_entry", R"({"volumeIndex":0,"path":"/","snapshot":null})"},
      {"preview_apfs_file", R"({"volumeIndex":0,"path":"/a"})"},
      {"unlock_apfs_volume", R"({"volumeIndex":0,"passphrase":""})"},
      {"search_apfs_volume", R"({"volumeIndex":0,"startPath":"/","query":"","useRegex":false})"},
      {"list_apfs_snapshots", R"({"volumeIndex":0})"},
      {"analyze_apfs_space", R"({"volumeIndex":0,"startPath":"/"})"},
      {"verify_apfs_integrity", "not even JSON"},
      {"export_apfs_path", R"({"volumeIndex":0,"apfsPath":"/","destDir":"/tmp","verifySha256":false})"},
      {"create_apfs_folder", R"({"volumeIndex":0,"parentPath":"/","name":"a"})"},
      {"import_files_to_apfs", R"({"volumeIndex":0,"destDir":"/","hostPaths":[]})"},
      {"save_apfs_text_file", R"({"volumeIndex":0,"path":"/a","content":""})"},
      {"rename_apfs_entry", R"({"volumeIndex":0,"oldPath":"/a","newName":"b"})"},
      {"delete_apfs_entry", R"({"volumeIndex":0,"path":"/a"})"},
      {"transfer_apfs_entries", R"({"volumeIndex":0,"sources":["/a"],"destDir":"/","mode":"move"})"},
      {"apply_overlay_to_dir", R"({"destDir":"/tmp/x"})"},
      {"open_apfs_entry_in_os", R"({"volumeIndex":0,"path":"/a","revealOnly":true})"},
      {"start_webdav_drive", R"({"volumeIndex":0,"snapshot":null,"port":0,"requireAuth":false})"},
      {"clear_overlay", "{}"},
  };
  for (const auto& [name, args] : calls)
    EXPECT_EQ(error(state, name, args), "No APFS disk or image is currently open.") << name;
  EXPECT_EQ(answer(state, "get_overlay_summary"), "null");
  EXPECT_EQ(answer(state, "list_webdav_drives"), "[]");
  EXPECT_EQ(answer(state, "stop_webdav_drive", R"({"id":"nope"})"), "false");
}

TEST(Dispatch, TheFirstBadArgumentIsNamedBeforeAnythingElseHappens) {
  AppState state;
  const struct {
    const char* command;
    const char* args;
    const char* key;
    const char* reason;
  } cases[] = {
      {"delete_apfs_entry", "{}", "volumeIndex", "command delete_apfs_entry missing required key volumeIndex"},
      {"delete_apfs_entry", "[1,2]", "volumeIndex", "command delete_apfs_entry missing required key volumeIndex"},
      {"rename_apfs_entry", R"({"volumeIndex":0,"oldPath":"/a"})", "newName",
       "command rename_apfs_entry missing required key newName"},
      {"list_apfs_dir", R"({"volumeIndex":-1,"path":"/"})", "volumeIndex",
       "expected an integer from 0 to 18446744073709551615, found the integer -1"},
      {"list_apfs_dir", R"({"volumeIndex":1.5,"path":"/"})", "volumeIndex",
       "expected an integer from 0 to 18446744073709551615, found the number 1.5"},
      {"list_apfs_dir", R"({"volumeIndex":1e0,"path":"/"})", "volumeIndex",
       "expected an integer from 0 to 18446744073709551615, found the number 1"},
      {"list_apfs_dir", R"({"volumeIndex":"0","path":"/"})", "volumeIndex",
       "expected an integer from 0 to 18446744073709551615, found a string"},
      {"list_apfs_dir", R"({"volumeIndex":0,"path":null})", "path", "expected a string, found null"},
      {"list_apfs_dir", R"({"volumeIndex":0,"path":"/","snapshot":3})", "snapshot",
       "expected a string or null, found the integer 3"},
      {"start_webdav_drive", R"({"volumeIndex":0,"port":70000,"requireAuth":false})", "port",
       "expected an integer from 0 to 65535, found the integer 70000"},
      {"start_webdav_drive", R"({"volumeIndex":0,"port":0,"requireAuth":"true"})", "requireAuth",
       "expected a boolean, found a string"},
      {"transfer_apfs_entries", R"({"volumeIndex":0,"sources":["/a",7],"destDir":"/","mode":"copy"})", "sources",
       "expected a string as each element, found the integer 7"},
      {"open_apfs_source", R"({"path":"/x","partitionIndex":4294967296})", "partitionIndex",
       "expected an integer from 0 to 4294967295 or null, found the integer 4294967296"},
      {"preview_apfs_file", R"({"volumeIndex":0,"path":"/a","offset":-3})", "offset",
       "expected an integer from 0 to 18446744073709551615 or null, found the integer -3"},
      {"stop_webdav_drive", R"({"id":1})", "id", "expected a string, found the integer 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error(state, c.command, c.args),
              fmt::format("invalid args `{}` for command `{}`: {}", c.key, c.command, c.reason))
        << c.command << " " << c.args;
  }
}

TEST(Dispatch, AsynchronousCommandsAnswerOnAPoolThreadAndSynchronousOnesAtOnce) {
  AppState state;
  const std::thread::id caller = std::this_thread::get_id();
  std::promise<std::thread::id> replied_on;
  dispatch_invoke(state, "get_app_info", "{}",
                  [&](const CommandReply&) { replied_on.set_value(std::this_thread::get_id()); });
  EXPECT_NE(replied_on.get_future().get(), caller);

  bool answered = false;
  dispatch_invoke(state, "get_overlay_summary", "{}",
                  [&](const CommandReply& reply) { answered = reply.ok && std::this_thread::get_id() == caller; });
  EXPECT_TRUE(answered);
}

TEST(Dispatch, AJobThatThrowsIsAnsweredAndTheApplicationGoesOn) {
  AppState state;
  static constexpr CommandRow kThrows{"throws", false,
                                      [](CommandCall&) -> CommandAnswer { throw std::runtime_error("disk \"gone\""); }};
  static constexpr CommandRow kThrowsAnything{"throws", false, [](CommandCall&) -> CommandAnswer { throw 7; }};
  for (const CommandRow* row : {&kThrows, &kThrowsAnything}) {
    std::promise<CommandReply> promise;
    dispatch_row(state, *row, "{}", [&](const CommandReply& reply) { promise.set_value(reply); });
    const CommandReply reply = promise.get_future().get();
    EXPECT_FALSE(reply.ok);
    EXPECT_THAT(reply.text,
                testing::MatchesRegex(
                    row == &kThrows ? R"(Background task error: task [0-9]+ panicked with message "disk \\"gone\\"")"
                                    : R"(Background task error: task [0-9]+ panicked)"));
  }
  EXPECT_THAT(answer(state, "get_app_info"), testing::StartsWith(R"({"version":"1.3.1","build":"131",)"));
}

}  // namespace
}  // namespace brackwen::test
