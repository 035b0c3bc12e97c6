#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brackwen-core/records.h"

namespace brackwen {

/// RFC 3339 text of nanoseconds since 1970; absent for 0, which stands for "not set".
std::optional<std::string> format_apfs_time(uint64_t nanoseconds);

/// The ten characters that `ls -l` shows, without the set-id and sticky bits.
std::string mode_string(uint16_t mode, EntryKind kind);

/// Upper-case 8-4-4-4-12 digits, in stored order.
std::string uuid_text(const Uuid& uuid);

std::string_view role_name(uint16_t role);

}  // namespace brackwen
