#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "brackwen-base/result.h"
#include "brackwen-platform/process.h"

// Attaching a running drive to the host's file manager, and what the host offers for mounting.

namespace brackwen {

/// Given only on success: every failure is an error text.
struct AttachResult {
  bool mounted = true;
  std::string target;
  std::string message;
};

struct AttachRequest {
  std::string url;  ///< Only "http://127.0.0.1:PORT", with any number of trailing slashes, is accepted.
  std::optional<std::string> drive_or_mountpoint;
  std::optional<std::string> username;
  std::optional<std::string> password;  ///< The drive's token.
};

/// Windows: `net use LETTER URL [/user:NAME PASSWORD]` through the WebClient service; "Z:" when no letter is given.
TextResult<AttachResult> attach_drive_letter(const ProcessRunner& runner, const AttachRequest& request);

/// Linux: `gio mount dav://127.0.0.1:PORT/`, with the user name and password on its standard input, never in its
/// arguments. The drive then shows in the file manager; the mount point argument is not used.
TextResult<AttachResult> attach_gio_mount(const ProcessRunner& runner, const AttachRequest& request);

/// The attach of the host that we run on.
TextResult<AttachResult> attach_webdav_os(const AttachRequest& request);

/// The port of a drive URL that the attaches accept; fails as they do.
TextResult<uint16_t> drive_url_port(std::string_view url);

/// Windows: `net use LETTER /delete /y`, for a letter that `attach_drive_letter` answered.
TextResult<void> detach_drive_letter(const ProcessRunner& runner, const std::string& letter);

/// Linux: `gio mount -u LOCATION`, for a location that `attach_gio_mount` answered. Without it GVfs keeps listing a
/// stopped drive, and refuses every access to it.
TextResult<void> detach_gio_mount(const ProcessRunner& runner, const std::string& location);

/// The detach of the host that we run on, for the target that `attach_webdav_os` answered.
TextResult<void> detach_webdav_os(const std::string& target);

struct MountCapabilities {
  std::string os;
  std::string arch;
  bool webdav_supported = true;
  std::optional<std::string> native_mount_tool;
  bool fuse_available = false;
  bool winfsp_available = false;
  bool apfs_fuse_available = false;
  std::string mount_guidance;
};

/// Whether an entry exists at a path, following links.
using ExistenceProbe = std::function<bool(std::string_view path)>;

/// Windows: WinFsp counts when its 64-bit library is in one of its two installation folders.
MountCapabilities windows_mount_capabilities(const ExistenceProbe& exists);

/// Linux: GVfs counts when `gio` is on the search path and its WebDAV backend is installed.
MountCapabilities linux_mount_capabilities(const ExistenceProbe& exists, const std::optional<std::string>& search_path);

/// The capabilities of the host that we run on, probed afresh.
MountCapabilities mount_capabilities();

}  // namespace brackwen
