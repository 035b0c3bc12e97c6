#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/webdav/connection.h"
#include "app/webdav/drive_info.h"
#include "brackwen-base/result.h"
#include "brackwen-platform/host_folder.h"

namespace brackwen {

class Container;
class DriveServer;

/// The running virtual drives: read-only WebDAV servers on 127.0.0.1, one volume each. Safe to use from several
/// threads. Every drive stops when the registry goes, which waits for the detaches that are still to run.
///
/// Detaching runs the host's tools, which a stuck bus can hold up until their time limit: it happens on a thread of
/// the registry's own, one detach after another in the order asked, so that no stop ever waits for it.
class DriveRegistry {
 public:
  /// Undoes an attach of a drive, given the target that the attach answered. May be called on any thread.
  using Detach = std::function<void(const std::string& target)>;

  /// `detach` is the host's own when none is given.
  explicit DriveRegistry(const ConnectionLimits& limits = {}, Detach detach = {});
  ~DriveRegistry();

  /// Serves a volume, or one snapshot of it, and keeps the container alive meanwhile. Port 0 takes any free port. A
  /// failure leaves nothing behind. Once `still_open` is false, no drive starts, not even for a moment: a client could
  /// reach it on a port it knew.
  TextResult<DriveStartResult> start_volume_drive(std::shared_ptr<const Container> container, uint64_t volume_index,
                                                  const std::optional<std::string>& snapshot, uint16_t port,
                                                  bool require_auth, const SourceStillOpen& still_open = {});

  /// Serves a host folder, and nothing that lies outside it, also through links.
  TextResult<DriveStartResult> start_folder_drive(const HostPath& mount_root, uint64_t volume_index,
                                                  const std::string& volume_name, uint16_t port, bool require_auth,
                                                  const SourceStillOpen& still_open = {});

  /// Serves a folder that is open already, as a mounted volume holds it.
  TextResult<DriveStartResult> start_folder_drive(std::shared_ptr<const HostFolder> folder, uint64_t volume_index,
                                                  const std::string& volume_name, uint16_t port, bool require_auth,
                                                  const SourceStillOpen& still_open = {});

  /// Oldest first.
  std::vector<DriveInfo> list_drives() const;

  /// A copy of the password of the drive with this id, none when no such drive runs. For our own page alone, which
  /// loses what it held when it starts again; the caller wipes the copy.
  std::optional<std::string> drive_password(std::string_view id) const;

  /// False when no drive has this id. On return the port is free; neither a client nor a slow disk can delay that.
  /// Downloads in progress are cut off. The drive's attaches are undone after.
  bool stop_drive(std::string_view id);

  void stop_all_drives();

  /// Remembers that the drive on `port` was attached at `target`: stopping the drive detaches it, after the port is
  /// free. When no drive runs there any more, detaches it now, so that no dead mount stays behind.
  void note_attached(uint16_t port, std::string target);

  /// Waits until every detach asked for so far has run (where the host refused the thread that runs them, until a
  /// later detach starts one).
  void wait_for_detaches();

 private:
  using Launch = std::function<TextResult<std::unique_ptr<DriveServer>>()>;
  TextResult<DriveStartResult> launch_and_add(const Launch& launch, const SourceStillOpen& still_open);

  void detach_all(std::vector<std::string> targets);
  void run_detaches();

  ConnectionLimits limits_;
  Detach detach_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<DriveServer>> servers_;
  std::map<std::string, std::vector<std::string>> attached_;  ///< Targets by drive id.

  std::mutex detach_mutex_;
  std::condition_variable detach_changed_;
  std::deque<std::string> detach_queue_;
  bool detaching_ = false;  ///< Whether the worker is running one.
  bool closing_ = false;
  std::thread detach_worker_;  ///< Started with the first detach.
};

}  // namespace brackwen
