#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brackwen-platform/host_error.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// The process's environment. Safe to call from several threads, as long as every change goes through
/// `set_environment_variable`: the C library's own calls neither lock nor copy.
std::optional<std::string> environment_variable(const char* name);

/// Sets `name` to `value`, or removes it when there is no value, for this process and the programs that it starts.
void set_environment_variable(const char* name, const std::optional<std::string>& value);

/// The host's temporary folder, which other users may share.
HostPath temporary_folder();

HostResult<HostPath> executable_path();

uint32_t process_id();

}  // namespace brackwen
