#pragma once

#include <functional>
#include <string>

#include "brackwen-platform/host_error.h"

namespace brackwen {

/// A thread with a stack of a chosen size and a name that the system's tools show. The host may shorten the name
/// (Linux keeps 15 bytes).
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  /// Joins a thread that was neither joined nor detached.
  ~NamedThread();

  static HostResult<NamedThread> start(const std::string& name, size_t stack_size, std::function<void()> body);

  bool joinable() const { return running_; }

  void join();

  /// Lets the thread end on its own; nobody waits for it.
  void detach();

 private:
  unsigned long handle_ = 0;  // NOLINT(google-runtime-int): the system's thread id
  bool running_ = false;
};

}  // namespace brackwen
