#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brackwen-base/date.h"
#include "brackwen-core/records.h"

namespace brackwen {

/// A volume's time: nanoseconds since 1970.
constexpr Timestamp apfs_timestamp(uint64_t nanoseconds) {
  constexpr uint64_t kPerSecond = 1'000'000'000;
  return {static_cast<int64_t>(nanoseconds / kPerSecond), static_cast<uint32_t>(nanoseconds % kPerSecond)};
}

/// RFC 3339 text of nanoseconds since 1970; absent for 0, which stands for "not set".
std::optional<std::string> format_apfs_time(uint64_t nanoseconds);

/// The ten characters that `ls -l` shows, without the set-id and sticky bits.
std::string mode_string(uint16_t mode, EntryKind kind);

/// Upper-case 8-4-4-4-12 digits, in stored order.
std::string uuid_text(const Uuid& uuid);

std::string_view role_name(uint16_t role);

}  // namespace brackwen
