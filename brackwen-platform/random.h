#pragma once

#include "brackwen-base/bytes.h"
#include "brackwen-platform/host_error.h"

namespace brackwen {

/// Bytes from the system's random source, fit for passwords. At most 256 at a time.
HostResult<Bytes> random_bytes(size_t count);

}  // namespace brackwen
