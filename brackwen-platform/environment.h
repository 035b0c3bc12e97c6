#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brackwen-platform/host_error.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

std::optional<std::string> environment_variable(const char* name);

/// The host's temporary folder, which other users may share.
HostPath temporary_folder();

HostResult<HostPath> executable_path();

uint32_t process_id();

}  // namespace brackwen
