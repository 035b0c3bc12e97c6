#include "brackwen-platform/environment.h"

#include <unistd.h>

#include <cstdlib>

#include "brackwen-platform/file_system.h"

namespace brackwen {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

HostPath temporary_folder() {
  const std::string folder = environment_variable("TMPDIR").value_or("");
  return folder.empty() ? "/tmp" : folder;
}

HostResult<HostPath> executable_path() { return read_link("/proc/self/exe"); }

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

}  // namespace brackwen
