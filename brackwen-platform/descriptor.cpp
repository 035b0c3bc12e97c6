#include "brackwen-platform/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace brackwen {

HostResult<void> Descriptor::close() {
  // An interrupted close has still released the descriptor, so it is never repeated.
  if (is_open() && ::close(std::exchange(value_, -1)) != 0 && errno != EINTR) return fail(HostError::last());
  return {};
}

}  // namespace brackwen
