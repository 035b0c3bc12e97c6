#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brackwen {

/// An instant, counted from 1970-01-01 00:00:00 UTC.
struct Timestamp {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;

  bool operator==(const Timestamp&) const = default;
};

/// "2021-03-04T05:06:07.250+00:00", with the fewest of 0, 3, 6 or 9 fraction digits that are exact. Absent outside the
/// years 1970 to 9999.
std::optional<std::string> format_rfc3339(Timestamp time);

}  // namespace brackwen
