#pragma once

// Private to the platform layer.

#include <cerrno>
#include <chrono>
#include <ctime>
#include <span>
#include <thread>

#include "brackwen-base/date.h"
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

/// A failing disk often delivers a sector on a later attempt, once its own recovery has had a moment.
inline constexpr std::chrono::milliseconds kReadRetryPauses[] = {
    std::chrono::milliseconds(10), std::chrono::milliseconds(50), std::chrono::milliseconds(200)};

/// Makes `call`, which answers a `HostResult`, again after each pause for as long as it fails with an I/O error.
template <class Call>
auto retry_io_errors(Call call, std::span<const std::chrono::milliseconds> pauses = kReadRetryPauses)
    -> decltype(call()) {
  auto answer = call();
  for (const std::chrono::milliseconds pause : pauses) {
    if (answer || !answer.error().is(std::errc::io_error)) break;
    std::this_thread::sleep_for(pause);
    answer = call();
  }
  return answer;
}

inline timespec to_timespec(Timestamp time) {
  return {.tv_sec = static_cast<time_t>(time.seconds), .tv_nsec = static_cast<long>(time.nanoseconds)};
}

/// The system would cut a path at its first NUL byte and act on another entry.
inline HostResult<const char*> c_path(const HostPath& path) {
  if (path.native().find('\0') != std::string::npos) return fail(HostError(std::errc::invalid_argument));
  return path.c_str();
}

}  // namespace brackwen
