/*
 * Checks how a running drive is handed to the operating system: the net and gio command lines, the
 * wording of their failures, and the report of what a machine supports. The first tests pass a
 * RecordedRunner, so arguments, input and time limits can be compared without mounting anything.
 * The later ones need GVfs: gvfs_session puts a private bus into the environment, a DriveRegistry
 * serves a folder or volume, and gio reads it through the mount. Those tests skip when the tools
 * are not there.
 */
#include "app/webdav/attach.h"

#include <signal.h>

#include <cstdlib>
#include <set>
#include <variant>

#include "app/webdav/drive_registry.h"
#include "app/webdav/markup.h"
#include "brackwen-core/container/raw_source.h"
#include "brackwen-platform/environment.h"
#include "brackwen-platform/file_system.h"
#include "drives.h"
#include "support/host_files.h"
#include "support/results.h"
#include "support/sample_images.h"

namespace brackwen::test {
namespace {

/// Answers every program with one recorded outcome, and keeps what it was asked to run.
class RecordedRunner final : public ProcessRunner {
 public:
  // The default outcome counts as a success, which suits tests that look only at the calls.
  explicit RecordedRunner(HostResult<ProcessOutcome> outcome = ProcessOutcome{}) : outcome_(std::move(outcome)) {}

  HostResult<ProcessOutcome> run(const ProcessRequest& request) const override {
    calls.push_back(request);
    // Returned as a copy, so every call on one runner gets the same answer.
    return outcome_;
  }

  // run is const in the interface, so the log has to be mutable. Tests read it after the calls.
  mutable std::vector<ProcessRequest> calls;

 private:
  HostResult<ProcessOutcome> outcome_;
};

// Besides being the expected text, this tells the URL cases from the letter cases in the refusal
// table.
constexpr std::string_view kUrlRefused = "Only localhost (127.0.0.1) Brackwen WebDAV URLs are permitted.";

TEST(AttachDriveLetter, RunsNetUseWithTheLetterTheUrlAndTheCredentials) {
  struct Case {
    AttachRequest request;
    std::vector<std::string> arguments;
  };
  // Trailing slashes are cut from the URL, and the letter defaults to Z: but otherwise keeps its
  // case. Credentials are passed only when there is a user name and a password that is not empty.
  // An empty user name still counts and gives a bare "/user:", while an empty or absent password
  // drops both arguments.
  const Case cases[] = {
      {{"http://127.0.0.1:18443/"}, {"use", "Z:", "http://127.0.0.1:18443"}},
      {{"http://127.0.0.1:18443///", "z:"}, {"use", "z:", "http://127.0.0.1:18443"}},
      {{"http://127.0.0.1:1", "Q:", "brackwen", "secret"},
       {"use", "Q:", "http://127.0.0.1:1", "/user:brackwen", "secret"}},
      {{"http://127.0.0.1:1", "Q:", "", "secret"}, {"use", "Q:", "http://127.0.0.1:1", "/user:", "secret"}},
      {{"http://127.0.0.1:1", "Q:", "brackwen", ""}, {"use", "Q:", "http://127.0.0.1:1"}},
      {{"http://127.0.0.1:1", "Q:", "brackwen", std::nullopt}, {"use", "Q:", "http://127.0.0.1:1"}},
      {{"http://127.0.0.1:1", "Q:", std::nullopt, "secret"}, {"use", "Q:", "http://127.0.0.1:1"}},
  };
  for (const Case& c : cases) {
    // A new runner for each case, so that the count of one below belongs to this request alone.
    const RecordedRunner runner;
    const AttachResult result = must(attach_drive_letter(runner, c.request));
    ASSERT_EQ(runner.calls.size(), 1U);
    EXPECT_EQ(runner.calls[0].program, "net");
    EXPECT_EQ(runner.calls[0].arguments, c.arguments);
    EXPECT_TRUE(result.mounted);
    // Argument 1 is the letter as it was passed to net, so "z:" is reported in lower case as well.
    EXPECT_EQ(result.target, c.arguments[1]);
    EXPECT_EQ(result.message, "Mapped APFS Virtual Drive to " + c.arguments[1]);
  }
}

TEST(AttachDriveLetter, RefusesUrlsOfOtherHostsAndBadLettersBeforeRunningAnything) {
  // The prefix is compared literally, so localhost, an upper-case scheme and https all fail. The
  // port must be plain digits from 1 to 65535: 0, 65536 and "+80" are refused. The row with both a
  // bad URL and "ZZ" shows that the URL is checked before the letter.
  const std::pair<AttachRequest, std::string_view> cases[] = {
      {{"http://localhost:18443/"}, kUrlRefused},
      {{"HTTP://127.0.0.1:18443/"}, kUrlRefused},
      {{"https://127.0.0.1:18443/"}, kUrlRefused},
      {{"http://127.0.0.1"}, kUrlRefused},
      {{"http://127.0.0.1:"}, kUrlRefused},
      // Everything after the prefix but a port and slashes could lead elsewhere, with the password.
      {{"http://127.0.0.1:1@elsewhere/"}, kUrlRefused},
      {{"http://127.0.0.1:80.evil.example/"}, kUrlRefused},
      {{"http://127.0.0.1:80/folder"}, kUrlRefused},
      {{"http://127.0.0.1:+80"}, kUrlRefused},
      {{"http://127.0.0.1:0/"}, kUrlRefused},
      {{"http://127.0.0.1:65536/"}, kUrlRefused},
      {{"http://127.0.0.1:1@elsewhere/", "ZZ"}, kUrlRefused},
      {{"http://127.0.0.1:1/", "Z"}, "Invalid Windows drive letter (expected e.g. Z:)."},
      {{"http://127.0.0.1:1/", "ZZ"}, "Invalid Windows drive letter (expected e.g. Z:)."},
      {{"http://127.0.0.1:1/", "1:"}, "Invalid Windows drive letter (expected e.g. Z:)."},
      {{"http://127.0.0.1:1/", ""}, "Invalid Windows drive letter (expected e.g. Z:)."},
  };
  for (const auto& [request, message] : cases) {
    const RecordedRunner runner;
    EXPECT_EQ(error_of(attach_drive_letter(runner, request)), message) << request.url;
    // gio takes no drive letter, so the rows with a bad letter succeed here and error_of answers
    // "(no error)".
    EXPECT_EQ(error_of(attach_gio_mount(runner, request)), message == kUrlRefused ? message : "(no error)")
        << request.url;
    // In the letter rows the gio attach has really run by now, so an empty log can be demanded
    // only where the URL was refused.
    if (message == kUrlRefused) {
      EXPECT_TRUE(runner.calls.empty());
    }
  }
}

TEST(AttachDriveLetter, ReportsWhatNetUseSaid) {
  const AttachRequest request{"http://127.0.0.1:18443/"};
  // The fields are exit code, standard output and standard error. Only standard error reaches the
  // message, with blanks and line ends trimmed and the byte 0xFF, which is not valid UTF-8,
  // replaced by U+FFFD.
  EXPECT_EQ(error_of(attach_drive_letter(RecordedRunner(ProcessOutcome{2, "ignored", "  System error 67.\xff\r\n"}),
                                         request)),
            "Windows 'net use' failed (ensure WebClient service is running): System error 67.\uFFFD");
  EXPECT_EQ(error_of(attach_drive_letter(RecordedRunner(ProcessOutcome{1, "", ""}), request)),
            "Windows 'net use' failed (ensure WebClient service is running): ");
  // A program that could not be started has no exit code or output, so the message carries the
  // system's error and its number.
  EXPECT_EQ(
      error_of(attach_drive_letter(RecordedRunner(fail(HostError(std::errc::no_such_file_or_directory))), request)),
      "Failed to invoke 'net use': No such file or directory (2)");
}

TEST(AttachGioMount, GivesTheCredentialsOnStandardInputOnly) {
  const RecordedRunner runner;
  // The second field is the drive letter for net; here it holds "/ignored" and must leave no trace
  // in the result.
  const AttachResult result =
      must(attach_gio_mount(runner, {"http://127.0.0.1:18443/", "/ignored", "brackwen", "0123abcd"}));
  // The scheme turns from http into dav, and the target ends in one slash whether or not the URL
  // had one, as the second attach shows.
  EXPECT_EQ(result.target, "dav://127.0.0.1:18443/");
  EXPECT_EQ(result.message, "Mounted APFS Virtual Drive at dav://127.0.0.1:18443/");
  must(attach_gio_mount(runner, {"http://127.0.0.1:18443", std::nullopt, "brackwen", ""}));
  ASSERT_EQ(runner.calls.size(), 2U);
  // Comparing the whole list proves that neither name nor password is an argument, where other
  // processes on the machine could read it.
  for (const ProcessRequest& call : runner.calls) {
    EXPECT_EQ(call.program, "gio");
    EXPECT_EQ(call.arguments, (std::vector<std::string>{"mount", "dav://127.0.0.1:18443/"}));
  }
  // One line each, in the order in which gio asks for user and password.
  EXPECT_EQ(runner.calls[0].input, "brackwen\n0123abcd\n");
  // An empty password counts as none, so the user name is not sent either.
  EXPECT_EQ(runner.calls[1].input, "");
}

TEST(AttachGioMount, SaysClearlyWhenGvfsIsMissingOrRefuses) {
  const AttachRequest request{"http://127.0.0.1:18443/"};
  EXPECT_EQ(error_of(attach_gio_mount(RecordedRunner(fail(HostError(std::errc::no_such_file_or_directory))), request)),
            "GVfs is not available ('gio' could not be started: No such file or directory (2)). Install the gvfs and "
            "gvfs-backends packages, or open the drive's URL in a WebDAV client.");
  // Only the line that begins with "gio:" belongs in the message; the empty line and the library's
  // warning before it are dropped.
  const std::string noise =
      "\n(gio mount:1): GVFS-RemoteVolumeMonitor-WARNING **: not supported\ngio: dav://127.0.0.1:18443/: HTTP Error: "
      "Unauthorized\n";
  EXPECT_EQ(error_of(attach_gio_mount(RecordedRunner(ProcessOutcome{2, "", noise}), request)),
            "'gio mount' failed (GVfs needs its WebDAV backend and a desktop session): gio: dav://127.0.0.1:18443/: "
            "HTTP Error: Unauthorized");
}

TEST(Detach, RunsTheCounterpartOfTheAttachAndReportsItsFailure) {
  const RecordedRunner runner;
  must(detach_gio_mount(runner, "dav://127.0.0.1:18443/"));
  must(detach_drive_letter(runner, "Z:"));
  ASSERT_EQ(runner.calls.size(), 2U);
  EXPECT_EQ(runner.calls[0].program, "gio");
  // The target is the one that the attach answered, since gio finds a mount by its URL.
  EXPECT_EQ(runner.calls[0].arguments, (std::vector<std::string>{"mount", "-u", "dav://127.0.0.1:18443/"}));
  EXPECT_EQ(runner.calls[1].program, "net");
  // "/y" answers the question that net may ask about open connections, as nobody is there to type
  // it.
  EXPECT_EQ(runner.calls[1].arguments, (std::vector<std::string>{"use", "Z:", "/delete", "/y"}));

  // One outcome serves both programs, so only the prefix can tell the messages apart; for net the
  // rest is not compared.
  const RecordedRunner refusing(ProcessOutcome{2, "", "gio: dav://127.0.0.1:18443/: Not mounted\n"});
  EXPECT_EQ(error_of(detach_gio_mount(refusing, "dav://127.0.0.1:18443/")),
            "'gio mount -u' failed: gio: dav://127.0.0.1:18443/: Not mounted");
  EXPECT_THAT(error_of(detach_drive_letter(refusing, "Z:")), testing::StartsWith("Windows 'net use /delete' failed: "));

  // Every run is bounded, and one that outlived its bound says so.
  for (const ProcessRequest& call : runner.calls) EXPECT_EQ(call.time_limit, std::chrono::seconds(10));
  // A run stopped at its limit comes back as timed_out, and the message names the limit of that
  // operation: 10 seconds to detach, 30 to attach.
  const RecordedRunner stuck(fail(HostError(std::errc::timed_out)));
  EXPECT_EQ(error_of(detach_gio_mount(stuck, "dav://127.0.0.1:18443/")),
            "'gio mount -u' did not finish within 10 seconds and was stopped.");
  EXPECT_EQ(error_of(attach_gio_mount(stuck, {"http://127.0.0.1:18443/"})),
            "'gio mount' did not finish within 30 seconds and was stopped.");
}

TEST(MountCapabilities, WindowsReportsWinFspFromEitherFolder) {
  // The third path has the right file name in a folder that is not looked in, so it has to count
  // as absent.
  for (const auto* installed : {"C:\\Program Files (x86)\\WinFsp\\bin\\winfsp-x64.dll",
                                "C:\\Program Files\\WinFsp\\bin\\winfsp-x64.dll", "C:\\elsewhere\\winfsp-x64.dll"}) {
    // The callback stands in for the file system: in each round exactly one file exists.
    const MountCapabilities capabilities =
        windows_mount_capabilities([&](std::string_view path) { return path == installed; });
    // The expected value comes from the path itself: false for the one that contains "elsewhere",
    // true for the other two.
    EXPECT_EQ(capabilities.winfsp_available, std::string_view(installed).find("elsewhere") == std::string_view::npos);
    EXPECT_EQ(capabilities.os, "windows");
    EXPECT_EQ(capabilities.arch, "x86_64");
    EXPECT_TRUE(capabilities.webdav_supported);
    EXPECT_EQ(capabilities.native_mount_tool, "Windows WebClient (net use)");
    EXPECT_FALSE(capabilities.fuse_available);
    EXPECT_FALSE(capabilities.apfs_fuse_available);
    // Pins the text by its length, so most changes of its wording fail here.
    EXPECT_EQ(capabilities.mount_guidance.size(), 111U);
  }
}

TEST(MountCapabilities, LinuxReportsGvfsAndFuseAsTheyAre) {
  const std::set<std::string> everything = {"/usr/bin/gio", "/usr/libexec/gvfsd-dav", "/dev/fuse"};
  // The empty entry between the two colons and the folder without gio must both be passed over
  // before /usr/bin gives the match.
  const MountCapabilities full = linux_mount_capabilities(
      [&](std::string_view path) { return everything.contains(std::string(path)); }, "/nowhere::/usr/bin");
  EXPECT_EQ(full.os, "linux");
  EXPECT_EQ(full.native_mount_tool, "GVfs (gio mount)");
  EXPECT_TRUE(full.fuse_available);
  EXPECT_FALSE(full.winfsp_available);

  // The WebDAV backend alone is not enough: without gio on the path no mount tool is reported.
  const MountCapabilities bare =
      linux_mount_capabilities([](std::string_view path) { return path == "/usr/libexec/gvfsd-dav"; }, "/usr/bin");
  EXPECT_EQ(bare.native_mount_tool, std::nullopt);
  EXPECT_FALSE(bare.fuse_available);
  EXPECT_NE(bare.mount_guidance.find("gvfs-backends"), std::string::npos);
  // Every file "exists" here, yet without a PATH there are no folders in which to look for gio.
  EXPECT_EQ(linux_mount_capabilities([](std::string_view) { return true; }, std::nullopt).native_mount_tool,
            std::nullopt);
}

/// A private session bus for GVfs, ended with the test.
class SessionBus {
 public:
  static std::optional<SessionBus> start() {
    // With --fork the daemon leaves this process's children and run_process can return. The two
    // print options write its address and then its process id to standard output, one line each.
    const auto outcome = run_process({"dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"}});
    if (!outcome || outcome->exit_code != 0) return std::nullopt;
    const std::string& lines = outcome->output;
    const size_t feed = lines.find('\n');
    SessionBus bus;
    // For the output "unix:path=/tmp/b\n4321\n" the address is the part before the first line end;
    // stoi then reads 4321 and stops at the second.
    bus.address_ = lines.substr(0, feed);
    bus.pid_ = std::stoi(lines.substr(feed + 1));
    return bus;
  }
  // The source's id becomes 0, so its destructor does nothing. Without that, moving the bus out of
  // start or into the variant would end the daemon and clear the variable.
  SessionBus(SessionBus&& other) noexcept : address_(std::move(other.address_)), pid_(std::exchange(other.pid_, 0)) {}
  ~SessionBus() {
    // Holds for a bus that was moved from, or whose id was never set.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Processes started later would otherwise inherit the address of a bus that is gone.
    set_environment_variable("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  }
  const std::string& address() const { return address_; }

 private:
  SessionBus() = default;
  std::string address_;
  int pid_ = 0;
};

/// GVfs on a private session bus that this process's environment names until the bus goes, or why there can be none.
std::variant<SessionBus, std::string> gvfs_session() {
  // Asks the same question as the capability report, but with the real file system and this
  // process's PATH.
  if (!linux_mount_capabilities([](std::string_view path) { return metadata(HostPath(path)).has_value(); },
                                environment_variable("PATH"))
           .native_mount_tool) {
    return std::string("GVfs with its WebDAV backend is not installed");
  }
  auto bus = SessionBus::start();
  if (!bus) return std::string("no session bus can be started");
  // Has to be set before the first gio runs, since child processes take over the environment as it
  // is when they start.
  set_environment_variable("DBUS_SESSION_BUS_ADDRESS", bus->address());
  // Moved out of the optional, whose own bus then holds id 0 and leaves the daemon running.
  return std::move(*bus);
}

TEST(AttachGioMount, AnAttachedDriveListsItsFiles) {
  // Declared first and so destroyed last: the bus outlives the registry and the mounts on it.
  const auto session = gvfs_session();
  // get_if answers a pointer only when the variant holds the reason and not a bus.
  if (const auto* missing = std::get_if<std::string>(&session)) GTEST_SKIP() << *missing;

  const TempFolder root;
  write_text(root / "hello.txt", "hi");
  write_text(root / "Sub folder/x.txt", "x");
  DriveRegistry drives;
  for (const bool require_auth : {false, true}) {
    const DriveStartResult drive = must(drives.start_folder_drive(root.path(), 0, "Data", 0, require_auth));
    const AttachRequest request{drive.info.url, std::nullopt, drive.info.username, drive.token};
    const AttachResult attached = must(attach_webdav_os(request));
    const auto listed = must(run_process({"gio", {"list", attached.target}}));
    // gio promises no order for the two entries, so both are accepted.
    EXPECT_THAT(listed.output, testing::AnyOf("hello.txt\nSub folder\n", "Sub folder\nhello.txt\n")) << require_auth;
    // The target ends in a slash, so a name can be appended directly.
    const auto content = must(run_process({"gio", {"cat", attached.target + "hello.txt"}}));
    EXPECT_EQ(content.output, "hi");
    // The attach did not go through the registry, so it has to learn the target here before
    // stop_drive can undo the mount.
    drives.note_attached(drive.info.port, attached.target);
    ASSERT_TRUE(drives.stop_drive(drive.info.id));
    EXPECT_EQ(must(run_process({"gio", {"mount", "-l"}})).output.find(attached.target), std::string::npos)
        << "a stopped drive leaves no mount";
  }
  // A wrong password has to surface as an error of the attach and not as a mount that fails later.
  const DriveStartResult guarded = must(drives.start_folder_drive(root.path(), 0, "Data", 0, true));
  EXPECT_NE(error_of(attach_webdav_os({guarded.info.url, std::nullopt, "brackwen", "wrong"}))
                .find("HTTP Error: Unauthorized"),
            std::string::npos);
}

// A file manager must not show a damaged folder as whole, nor copy an unreadable file as an empty one.
TEST(AttachGioMount, GioFailsOnAFolderWithAnUnreadableChild) {
  const auto session = gvfs_session();
  if (const auto* missing = std::get_if<std::string>(&session)) GTEST_SKIP() << *missing;

  // The small folder is refused at once, while the large one has begun to stream when the damage
  // is met; gio has to fail on both.
  for (const size_t files : {size_t{40}, size_t{3'000}}) {
    SCOPED_TRACE(files);
    const DamagedVolume damaged = damaged_volume(files);
    DriveRegistry drives;
    const DriveStartResult drive = must(drives.start_volume_drive(damaged.container, 0, std::nullopt, 0, false));
    const AttachResult attached = must(attach_webdav_os({drive.info.url, std::nullopt, "brackwen", drive.token}));
    const auto listed = must(run_process({"gio", {"list", attached.target + "d/"}}));
    EXPECT_NE(listed.exit_code, 0) << listed.output.size() << " bytes listed";
    const TempFolder out;
    const auto copied =
        must(run_process({"gio", {"copy", attached.target + "d/" + damaged.lost.front(), (out / "lost").string()}}));
    EXPECT_NE(copied.exit_code, 0);
    // An empty file left behind would look like a copy that worked.
    EXPECT_FALSE(std::filesystem::exists(out / "lost"));
    // The damage stays confined: a readable file outside the folder still arrives.
    const auto kept = must(run_process({"gio", {"cat", attached.target + "kept.txt"}}));
    EXPECT_EQ(kept.output, "kept");
    (void)run_process({"gio", {"mount", "-u", attached.target}});
  }
}

TEST(AttachGioMount, GioAndCurlReadEverySampleFileWhole) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  const auto session = gvfs_session();
  if (const auto* missing = std::get_if<std::string>(&session)) GTEST_SKIP() << *missing;

  for (const SampleImage& image : sample_images()) {
    SCOPED_TRACE(image.path.filename().string());
    const RawSource raw = must(open_container_at_path(image.path));
    // Has to happen before the drive starts serving the volume.
    if (image.passphrase) must(raw.container->unlock_volume(0, bytes_of(*image.passphrase)));
    DriveRegistry drives;
    const DriveStartResult drive = must(drives.start_volume_drive(raw.container, 0, std::nullopt, 0, true));
    const AttachResult attached = must(attach_webdav_os({drive.info.url, std::nullopt, "brackwen", drive.token}));
    const TempFolder by_gio;
    const TempFolder by_curl;
    for (const auto& [path, expected] : image.files) {
      // Paths begin with a slash and the URLs end in one, so the first character is cut: "/a
      // b.txt" is requested as "a%20b.txt", while the file on the host keeps its plain name.
      const std::string href = percent_encode_href(path.substr(1));
      // gio copy does not create parent folders; curl does so below through --create-dirs.
      std::filesystem::create_directories((by_gio / path.substr(1)).parent_path());
      const auto gio = must(run_process({"gio", {"copy", attached.target + href, (by_gio / path.substr(1)).string()}}));
      EXPECT_EQ(gio.exit_code, 0) << path << gio.errors;
      // With -f an HTTP error becomes an exit code instead of an error page saved as the file.
      const auto curl = must(run_process({"curl",
                                          {"-sf", "--create-dirs", "--max-time", "20", "-u", "brackwen:" + drive.token,
                                           "-o", (by_curl / path.substr(1)).string(), drive.info.url + href}}));
      EXPECT_EQ(curl.exit_code, 0) << path << curl.errors;
    }
    // Comparing whole sets also catches a file that should not be there.
    EXPECT_EQ(files_below(by_gio.path()), image.files);
    EXPECT_EQ(files_below(by_curl.path()), image.files);
    (void)run_process({"gio", {"mount", "-u", attached.target}});
  }
}

}  // namespace
}  // namespace brackwen::test
