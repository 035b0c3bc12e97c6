/*
 * Keeps the list of running drives and the targets they are attached at, and undoes those attaches
 * once a drive has stopped. Starting goes through launch_and_add, which launches the server and
 * lists it under one lock. Stopping takes the server and its targets out under that lock, shuts
 * the server down without it, then queues the targets for a single worker thread. The drive list
 * and the detach queue have separate mutexes, so a slow detach does not hold up calls that need
 * only the list.
 */
#include "app/webdav/drive_registry.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>

#include "app/webdav/attach.h"
#include "app/webdav/drive_server.h"
#include "brackwen-core/container/container.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {

DriveRegistry::DriveRegistry(const ConnectionLimits& limits, Detach detach)
    : limits_(limits), detach_(std::move(detach)) {
  // Replaces an empty function, so the worker can call detach_ without checking it. A failure of
  // the host's detach is only printed, and the queue moves on.
  if (!detach_) {
    detach_ = [](const std::string& target) {
      if (const auto detached = detach_webdav_os(target); !detached)
        std::fprintf(stderr, "%s\n", detached.error().c_str());
    };
  }
}

DriveRegistry::~DriveRegistry() {
  // Must come before closing_ is set: it queues the targets of the drives still running, and the
  // worker empties the queue before it ends.
  stop_all_drives();
  {
    // Set under the mutex, so that the worker cannot miss the change between testing its condition
    // and going to sleep.
    const std::lock_guard lock(detach_mutex_);
    closing_ = true;
  }
  detach_changed_.notify_all();
  if (detach_worker_.joinable()) {
    detach_worker_.join();
  } else {
    // Runs on the destroying thread. As closing_ is set, it returns once the queue is empty
    // instead of waiting for more.
    run_detaches();  // Those that no thread could be started for.
  }
}

TextResult<DriveStartResult> DriveRegistry::start_volume_drive(std::shared_ptr<const Container> container,
                                                               uint64_t volume_index,
                                                               const std::optional<std::string>& snapshot,
                                                               uint16_t port, bool require_auth,
                                                               const SourceStillOpen& still_open) {
  const Volume volume = TRY(container->open_volume(volume_index));
  if (volume.is_locked())
    return fail(std::string("Volume is encrypted and locked. Unlock it before starting Virtual Drive."));
  // Opened only to report a bad snapshot name before a port is bound; the backend is given the
  // name, not this result.
  if (snapshot) TRY(volume.open_snapshot(*snapshot));
  std::string volume_name = volume.superblock().name;

  return launch_and_add(
      [&] {
        // Moves from the captured variables, so the function may run only once. launch_and_add
        // calls it at most once and before returning, which also keeps the captured references
        // valid.
        return DriveServer::launch(VolumeBackend{std::move(container), volume_index, snapshot}, volume_index,
                                   std::move(volume_name), snapshot, port, require_auth, limits_);
      },
      still_open);
}

TextResult<DriveStartResult> DriveRegistry::start_folder_drive(const HostPath& mount_root, uint64_t volume_index,
                                                               const std::string& volume_name, uint16_t port,
                                                               bool require_auth, const SourceStillOpen& still_open) {
  if (!is_folder(mount_root)) {
    return fail("Mount root '{}' is not an accessible directory.", display_text(mount_root));
  }
  auto root = HostFolder::open(mount_root);
  if (!root) return fail("Could not resolve mount root '{}': {}", display_text(mount_root), root.error().message());
  return start_folder_drive(std::make_shared<const HostFolder>(std::move(*root)), volume_index, volume_name, port,
                            require_auth, still_open);
}

TextResult<DriveStartResult> DriveRegistry::start_folder_drive(std::shared_ptr<const HostFolder> folder,
                                                               uint64_t volume_index, const std::string& volume_name,
                                                               uint16_t port, bool require_auth,
                                                               const SourceStillOpen& still_open) {
  return launch_and_add(
      [&] {
        return DriveServer::launch(FolderBackend{std::move(folder), volume_name}, volume_index, volume_name,
                                   std::nullopt, port, require_auth, limits_);
      },
      still_open);
}

TextResult<DriveStartResult> DriveRegistry::launch_and_add(const Launch& launch, const SourceStillOpen& still_open) {
  // Checked and started under the lock that stopping takes: a close that empties the slot and then stops the drives
  // either stops this one or keeps it from starting. Binding and starting a thread is brief.
  const std::lock_guard lock(mutex_);
  // Runs with mutex_ held, so a callback that called back into the registry would deadlock. An
  // empty callback counts as open.
  if (still_open && !still_open())
    return fail(std::string("The source was closed or replaced before its Virtual Drive could start."));
  // A failed launch returns here, before the list is touched.
  std::unique_ptr<DriveServer> server = TRY(launch());
  DriveStartResult result{server->info(), server->password()};
  servers_.push_back(std::move(server));
  return result;
}

std::vector<DriveInfo> DriveRegistry::list_drives() const {
  const std::lock_guard lock(mutex_);
  std::vector<DriveInfo> drives;
  drives.reserve(servers_.size());
  for (const auto& server : servers_) drives.push_back(server->info());
  return drives;
}

std::optional<std::string> DriveRegistry::drive_password(std::string_view id) const {
  const std::lock_guard lock(mutex_);
  const auto found =
      std::find_if(servers_.begin(), servers_.end(), [&](const auto& server) { return server->info().id == id; });
  if (found == servers_.end()) return std::nullopt;
  return (*found)->password();
}

bool DriveRegistry::stop_drive(std::string_view id) {
  // Declared outside the locked block, so that both the shutdown, which joins the server's thread,
  // and the server's destruction happen after mutex_ is released.
  std::unique_ptr<DriveServer> stopped;
  std::vector<std::string> attached;
  {
    const std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(servers_.begin(), servers_.end(), [&](const auto& server) { return server->info().id == id; });
    if (found == servers_.end()) return false;
    stopped = std::move(*found);
    servers_.erase(found);
    // The targets leave the map together with the server, so no later stop can detach them a
    // second time.
    if (const auto targets = attached_.find(std::string(id)); targets != attached_.end()) {
      attached = std::move(targets->second);
      attached_.erase(targets);
    }
  }
  // Frees the port before the detaches are queued.
  stopped->shutdown();
  detach_all(std::move(attached));
  return true;
}

void DriveRegistry::stop_all_drives() {
  std::vector<std::unique_ptr<DriveServer>> stopped;
  std::vector<std::string> attached;
  {
    const std::lock_guard lock(mutex_);
    stopped.swap(servers_);
    // Gathers the targets of the drives into one list. The map is left with moved-from strings,
    // which is why it is cleared next.
    for (auto& [id, targets] : attached_) std::ranges::move(targets, std::back_inserter(attached));
    attached_.clear();
  }
  for (const auto& server : stopped) server->shutdown();
  detach_all(std::move(attached));
}

// Looks the drive up by port but files the target under its id, as a later drive may be given the
// same port.
void DriveRegistry::note_attached(uint16_t port, std::string target) {
  {
    const std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(servers_.begin(), servers_.end(), [&](const auto& server) { return server->info().port == port; });
    // Recorded under the lock that the lookup took: a concurrent stop either finds this target in
    // the map, or has already removed the server and the target is detached below.
    if (found != servers_.end()) {
      attached_[(*found)->info().id].push_back(std::move(target));
      return;
    }
  }
  detach_all({target});
}

void DriveRegistry::detach_all(std::vector<std::string> targets) {
  if (targets.empty()) return;
  {
    const std::lock_guard lock(detach_mutex_);
    std::ranges::move(targets, std::back_inserter(detach_queue_));
    // The worker ends only when the registry closes, so a joinable thread is one that still takes
    // work. If starting it fails, the targets stay queued and the next call tries again.
    if (!detach_worker_.joinable()) {
      try {
        detach_worker_ = std::thread([this] { run_detaches(); });
      } catch (const std::system_error& refused) {
        // The detaches wait for the next one asked for, or for the registry's end.
        std::fprintf(stderr, "Stopped drives stay attached for now: no thread to detach them: %s\n", refused.what());
      }
    }
  }
  detach_changed_.notify_all();
}

void DriveRegistry::run_detaches() {
  std::unique_lock lock(detach_mutex_);
  while (true) {
    detach_changed_.wait(lock, [&] { return closing_ || !detach_queue_.empty(); });
    // Closing alone does not end the loop: with two targets still queued, both are run before this
    // returns.
    if (detach_queue_.empty()) return;  // Closing, with nothing left to do.
    std::string target = std::move(detach_queue_.front());
    detach_queue_.pop_front();
    // Set before the lock is released: the queue may be empty now while its last target is still
    // being detached, and wait_for_detaches must not take that for done.
    detaching_ = true;
    // Released during the detach, so that detach_all can go on adding targets.
    lock.unlock();
    detach_(target);
    lock.lock();
    detaching_ = false;
    // The worker and the callers of wait_for_detaches sleep on the same condition variable, so
    // waking just one could pick the wrong sleeper.
    detach_changed_.notify_all();
  }
}

void DriveRegistry::wait_for_detaches() {
  std::unique_lock lock(detach_mutex_);
  detach_changed_.wait(lock, [&] { return detach_queue_.empty() && !detaching_; });
}

}  // namespace brackwen
