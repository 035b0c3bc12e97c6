#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/app_state.h"
#include "app/webdav/drive_info.h"
#include "brackwen-base/result.h"
#include "brackwen-platform/folder_writes.h"

// The commands whose work lies in the host services and the virtual drives.

namespace brackwen {

inline constexpr std::string_view kAppVersion = "1.3.1";
inline constexpr std::string_view kAppBuild = "131";

/// The answer of `get_app_info`.
std::string app_info_json();

/// A disk discovery younger than the open command's limit, when there is one.
std::shared_ptr<const DiskScan> recent_disk_scan(const AppState& state);

/// The answer of `discover_disks`.
TextResult<std::string> discover_disks_answer(const AppState& state, bool force);

/// Always an error: ejecting is left to the host's own tools.
TextResult<std::string> safe_eject_answer(const std::string& device_path);

TextResult<std::vector<std::string>> create_portable_access_kit_job(const std::string& dest_dir,
                                                                    const ReplaceConsent& consent);

TextResult<void> open_apfs_entry_in_os_job(const ActiveSource& source, uint64_t volume_index, const std::string& path,
                                           bool reveal_only);

/// Starts no drive once `still_open` says that the source has been closed or replaced.
TextResult<DriveStartResult> start_webdav_drive_job(const ActiveSource& source, DriveRegistry& drives,
                                                    uint64_t volume_index, const std::optional<std::string>& snapshot,
                                                    uint16_t port, bool require_auth,
                                                    const SourceStillOpen& still_open);

/// The answer of `attach_webdav_os`.
/// The drive is detached again when `drives` stops it.
TextResult<std::string> attach_webdav_os_answer(DriveRegistry& drives, const std::string& url,
                                                const std::optional<std::string>& target,
                                                const std::optional<std::string>& username,
                                                const std::optional<std::string>& token);

}  // namespace brackwen
