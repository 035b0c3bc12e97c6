#include "brackwen-platform/folder_claim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <cerrno>

#include "brackwen-platform/system_call.h"

namespace brackwen {

HostResult<FolderClaim> FolderClaim::take(const HostPath& folder) {
  const int opened =
      TRY(system_call([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  Descriptor descriptor(opened);
  // The lock belongs to the open folder, so the system drops it with the last descriptor, also of a killed process.
  TRY(system_call([&] { return ::flock(descriptor.get(), LOCK_EX | LOCK_NB); }));
  return FolderClaim(std::move(descriptor));
}

bool process_is_running(uint32_t process_id) {
  if (process_id == 0 || process_id > static_cast<uint32_t>(INT32_MAX)) return false;
  // A process of another user answers that we may not signal it, and still runs.
  return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

}  // namespace brackwen
