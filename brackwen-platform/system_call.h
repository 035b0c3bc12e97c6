#pragma once

// Private to the platform layer.

#include <cerrno>

#include "brackwen-platform/host_error.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// Makes a call that answers a negative number on failure, again for as long as a signal interrupts it.
template <class Call>
auto system_call(Call call) -> HostResult<decltype(call())> {
  while (true) {
    const auto answer = call();
    if (answer >= 0) return answer;
    if (errno != EINTR) return fail(HostError::last());
  }
}

/// The system would cut a path at its first NUL byte and act on another entry.
inline HostResult<const char*> c_path(const HostPath& path) {
  if (path.native().find('\0') != std::string::npos) return fail(HostError(std::errc::invalid_argument));
  return path.c_str();
}

}  // namespace brackwen
