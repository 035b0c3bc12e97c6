#pragma once

#include "brackwen-platform/descriptor.h"
#include "brackwen-platform/host_error.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// A folder held by one owner. While a claim is open, claiming the same folder again, in this process or in another,
/// fails with `resource_unavailable_try_again`; the claim ends when it is dropped or when its process ends, however
/// it ends. A link is never claimed (`too_many_symbolic_link_levels`), nor what is not a folder.
class FolderClaim {
 public:
  static HostResult<FolderClaim> take(const HostPath& folder);

  FolderClaim() = default;

 private:
  explicit FolderClaim(Descriptor folder) : folder_(std::move(folder)) {}

  Descriptor folder_;
};

/// Whether a process of this id runs, whoever owns it.
bool process_is_running(uint32_t process_id);

}  // namespace brackwen
