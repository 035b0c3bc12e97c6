/*
 * Attaches a running local WebDAV drive to the desktop by running the system's own command-line
 * tools, detaches it again, and reports what a host offers for mounting. Both attaches first pass
 * the URL through `drive_url_port`, so no tool starts for an address other than 127.0.0.1. They
 * then build a `ProcessRequest`, hand it to the runner, and turn a failed run or a non-zero exit
 * code into an error text. The `target` of a successful attach is what the matching detach takes.
 * Runner and existence probe are passed in, so the Windows and Linux variants compile on either
 * platform; the `_os` functions and `mount_capabilities` bind the Linux ones to the real system.
 */
#include "app/webdav/attach.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

#include "brackwen-base/unicode.h"
#include "brackwen-platform/environment.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

// The colon belongs to the prefix, so a URL that leaves out the port is refused as well.
constexpr std::string_view kUrlPrefix = "http://127.0.0.1:";
// Looked at only for the reported capabilities; `attach_gio_mount` does not depend on it.
constexpr std::string_view kGvfsDavBackend = "/usr/libexec/gvfsd-dav";
// GVfs may have to start its daemons first; unmounting a drive that no longer answers is quick or stuck for good.
constexpr std::chrono::seconds kMountTimeLimit{30};
constexpr std::chrono::seconds kUnmountTimeLimit{10};

#if defined(__x86_64__)
// Fixed when the program is built, so it names the architecture of the build and is not asked of
// the running system.
constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "aarch64";
#else
constexpr std::string_view kArchitecture = "unknown";
#endif

}  // namespace

/// Nothing but the port and slashes may follow the prefix: "http://127.0.0.1:1@elsewhere/" would send the password
/// to another host.
TextResult<uint16_t> drive_url_port(std::string_view url) {
  const auto refuse = [] {
    return fail(std::string("Only localhost (127.0.0.1) Brackwen WebDAV URLs are permitted."));
  };
  if (!url.starts_with(kUrlPrefix)) return refuse();
  std::string_view rest = url.substr(kUrlPrefix.size());
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // Wider than a port, so that 70000 parses and is then refused by the range check; a number too
  // large even for 32 bits comes back as an error.
  uint32_t port = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  // The emptiness test must come first, as `front()` needs a character. Comparing `end` refuses
  // trailing text: for "1@elsewhere" parsing stops at '@' with port 1, short of the end. "8080//"
  // arrives here as "8080" and passes.
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || port == 0 || port > 65535 ||
      !std::isdigit(static_cast<unsigned char>(rest.front()))) {
    return refuse();
  }
  return static_cast<uint16_t>(port);
}

namespace {

// Exactly a letter and a colon: "Z", "Z:\" and "/delete" all fail, so nothing that `net` could
// read as an option takes the letter's place.
bool is_drive_letter(std::string_view letter) {
  return letter.size() == 2 && ((letter[0] >= 'A' && letter[0] <= 'Z') || (letter[0] >= 'a' && letter[0] <= 'z')) &&
         letter[1] == ':';
}

// A name without a password, or with an empty one, counts as no credentials, and the attach then
// runs without either.
bool has_credentials(const AttachRequest& request) {
  return request.username && request.password && !request.password->empty();
}

/// Of a run that failed: its time-out, or `not_started` with the reason.
std::string run_failure(std::string_view what, const ProcessRequest& request, const HostError& error,
                        std::string_view not_started) {
  // The limit is read from the request that was run, so the number in the text matches the wait:
  // "'gio mount' did not finish within 30 seconds and was stopped."
  if (error.is(std::errc::timed_out)) {
    return fmt::format("'{}' did not finish within {} seconds and was stopped.", what,
                       std::chrono::duration_cast<std::chrono::seconds>(request.time_limit).count());
  }
  return fmt::format("{}: {}", not_started, error.message());
}

/// The lines of gio's own complaint, without the warnings of the volume monitors around them.
std::string gio_complaint(std::string_view errors) {
  std::string complaint;
  for (size_t start = 0; start < errors.size();) {
    // A last line without a newline ends at the end of the text; `start` then moves past the size
    // and the loop stops.
    const size_t end = std::min(errors.find('\n', start), errors.size());
    const std::string_view line = trim_white_space(errors.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with("gio:")) continue;
    if (!complaint.empty()) complaint += ' ';
    complaint += line;
  }
  // "gio: a", a warning and "gio: b" give "gio: a gio: b". With no such line the whole output is
  // returned, so that the reason is not lost.
  return complaint.empty() ? std::string(trim_white_space(errors)) : complaint;
}

}  // namespace

TextResult<AttachResult> attach_drive_letter(const ProcessRunner& runner, const AttachRequest& request) {
  // Called for its check alone; the port is not needed, as `net` gets the URL itself.
  TRY(drive_url_port(request.url));
  // The default stands in only for an absent value; an empty string stays as it is and fails the
  // next check.
  const std::string letter = request.drive_or_mountpoint.value_or("Z:");
  if (!is_drive_letter(letter)) return fail(std::string("Invalid Windows drive letter (expected e.g. Z:)."));
  std::string_view url = request.url;
  while (url.ends_with('/')) url.remove_suffix(1);

  ProcessRequest net{.program = "net", .arguments = {"use", letter, std::string(url)}, .time_limit = kMountTimeLimit};
  if (has_credentials(request)) {
    net.arguments.push_back("/user:" + *request.username);
    net.arguments.push_back(*request.password);
  }
  const auto outcome = runner.run(net);
  if (!outcome) return fail(run_failure("net use", net, outcome.error(), "Failed to invoke 'net use'"));
  if (outcome->exit_code != 0) {
    return fail("Windows 'net use' failed (ensure WebClient service is running): {}",
                trim_white_space(utf8_lossy(outcome->errors)));
  }
  return AttachResult{.mounted = true, .target = letter, .message = "Mapped APFS Virtual Drive to " + letter};
}

TextResult<AttachResult> attach_gio_mount(const ProcessRunner& runner, const AttachRequest& request) {
  const uint16_t port = TRY(drive_url_port(request.url));
  const std::string location = fmt::format("dav://127.0.0.1:{}/", port);

  // gio asks for the user name and then the password; at the end of its input it gives up.
  ProcessRequest gio{.program = "gio", .arguments = {"mount", location}, .time_limit = kMountTimeLimit};
  if (has_credentials(request)) gio.input = *request.username + "\n" + *request.password + "\n";
  const auto outcome = runner.run(gio);
  // A time-out means that gio did start, so it must not reach the advice to install GVfs below.
  // The last argument can be empty because `run_failure` returns before using it.
  if (!outcome && outcome.error().is(std::errc::timed_out))
    return fail(run_failure("gio mount", gio, outcome.error(), {}));
  if (!outcome) {
    return fail(
        "GVfs is not available ('gio' could not be started: {}). Install the gvfs and gvfs-backends packages, or open "
        "the drive's URL in a WebDAV client.",
        outcome.error().message());
  }
  // Here gio ran and refused, so its own words are passed on.
  if (outcome->exit_code != 0) {
    return fail("'gio mount' failed (GVfs needs its WebDAV backend and a desktop session): {}",
                gio_complaint(utf8_lossy(outcome->errors)));
  }
  return AttachResult{.mounted = true, .target = location, .message = "Mounted APFS Virtual Drive at " + location};
}

TextResult<AttachResult> attach_webdav_os(const AttachRequest& request) {
  return attach_gio_mount(SystemProcessRunner(), request);
}

TextResult<void> detach_drive_letter(const ProcessRunner& runner, const std::string& letter) {
  // "/y" answers beforehand the confirmation that `net` may ask for while files are open; no input
  // is supplied to answer it.
  const ProcessRequest net{
      .program = "net", .arguments = {"use", letter, "/delete", "/y"}, .time_limit = kUnmountTimeLimit};
  const auto outcome = runner.run(net);
  if (!outcome) return fail(run_failure("net use /delete", net, outcome.error(), "Failed to invoke 'net use'"));
  if (outcome->exit_code != 0)
    return fail("Windows 'net use /delete' failed: {}", trim_white_space(utf8_lossy(outcome->errors)));
  return {};
}

TextResult<void> detach_gio_mount(const ProcessRunner& runner, const std::string& location) {
  const ProcessRequest gio{.program = "gio", .arguments = {"mount", "-u", location}, .time_limit = kUnmountTimeLimit};
  const auto outcome = runner.run(gio);
  if (!outcome) return fail(run_failure("gio mount -u", gio, outcome.error(), "'gio' could not be started"));
  if (outcome->exit_code != 0) return fail("'gio mount -u' failed: {}", gio_complaint(utf8_lossy(outcome->errors)));
  return {};
}

TextResult<void> detach_webdav_os(const std::string& target) { return detach_gio_mount(SystemProcessRunner(), target); }

// Only WinFsp is probed. The WebClient tool is reported without a check, and the FUSE fields keep
// their default of false.
MountCapabilities windows_mount_capabilities(const ExistenceProbe& exists) {
  return {
      .os = "windows",
      .arch = "x86_64",
      .webdav_supported = true,
      .native_mount_tool = "Windows WebClient (net use)",
      .winfsp_available = exists("C:\\Program Files (x86)\\WinFsp\\bin\\winfsp-x64.dll") ||
                          exists("C:\\Program Files\\WinFsp\\bin\\winfsp-x64.dll"),
      .mount_guidance =
          "Start Virtual Drive and connect a Windows drive letter (e.g. Z:) via 'net use' \u2014 zero "
          "kernel driver required.",
  };
}

MountCapabilities linux_mount_capabilities(const ExistenceProbe& exists,
                                           const std::optional<std::string>& search_path) {
  bool has_gio = false;
  // Holds the text that the views below point into, so it must outlive the loop. An unset search
  // path becomes empty and finds no gio.
  const std::string path_list = search_path.value_or("");
  for (std::string_view folders = path_list; !has_gio && !folders.empty();) {
    const std::string_view folder = folders.substr(0, folders.find(':'));
    // Takes the colon too, but no more than is left. "/usr/bin::/bin" yields "/usr/bin", an empty
    // name that is skipped, then "/bin", after which nothing remains and the loop ends.
    folders.remove_prefix(std::min(folders.size(), folder.size() + 1));
    if (!folder.empty()) has_gio = exists(std::string(folder) + "/gio");
  }
  // The backend alone is of no use without gio, so it is probed only once gio is found.
  const bool has_gvfs = has_gio && exists(kGvfsDavBackend);
  return {
      .os = "linux",
      .arch = std::string(kArchitecture),
      .webdav_supported = true,
      .native_mount_tool = has_gvfs ? std::optional<std::string>("GVfs (gio mount)") : std::nullopt,
      .fuse_available = exists("/dev/fuse"),
      .mount_guidance =
          has_gvfs
              ? "Start Virtual Drive and attach it with 'gio mount' \u2014 it shows in the file manager, zero kernel "
                "driver required."
              : "Start Virtual Drive and open its URL in a WebDAV client; install gvfs-backends to attach it with "
                "'gio mount'.",
  };
}

MountCapabilities mount_capabilities() {
  // Any failure to read the metadata counts as absence, not just a missing entry.
  return linux_mount_capabilities([](std::string_view path) { return metadata(HostPath(path)).has_value(); },
                                  environment_variable("PATH"));
}

}  // namespace brackwen
