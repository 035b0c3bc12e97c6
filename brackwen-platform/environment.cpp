#include "brackwen-platform/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "brackwen-platform/file_system.h"

namespace brackwen {

namespace {

// getenv hands out a pointer into storage that setenv may free: both run under this lock, the value copied inside it.
std::mutex environment_mutex;

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const std::lock_guard lock(environment_mutex);
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): under environment_mutex
  if (value == nullptr) return std::nullopt;
  return value;
}

void set_environment_variable(const char* name, const std::optional<std::string>& value) {
  const std::lock_guard lock(environment_mutex);
  if (value) {
    ::setenv(name, value->c_str(), 1);  // NOLINT(concurrency-mt-unsafe): under environment_mutex
  } else {
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe): under environment_mutex
  }
}

HostPath temporary_folder() {
  const std::string folder = environment_variable("TMPDIR").value_or("");
  return folder.empty() ? "/tmp" : folder;
}

HostResult<HostPath> executable_path() { return read_link("/proc/self/exe"); }

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

}  // namespace brackwen
