#include "brackwen-base/date.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace brackwen {
namespace {

constexpr int64_t kEndOfYear9999 = 253'402'300'800;

// A large listing holds hundreds of thousands of times, which is too many for a general formatter.
char* put_field(char* out, int64_t value, size_t digits, std::string_view suffix) {
  for (size_t i = digits; i > 0; value /= 10) out[--i] = static_cast<char>('0' + value % 10);
  return std::copy(suffix.begin(), suffix.end(), out + digits);
}

}  // namespace

std::optional<std::string> format_rfc3339(Timestamp time) {
  if (time.seconds < 0 || time.seconds >= kEndOfYear9999 || time.nanoseconds >= 1'000'000'000) return std::nullopt;

  const std::chrono::sys_seconds instant{std::chrono::seconds(time.seconds)};
  const auto day = std::chrono::floor<std::chrono::days>(instant);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(instant - day);

  std::array<char, sizeof "2021-03-04T05:06:07.123456789+00:00"> text{};
  char* end = text.data();
  end = put_field(end, static_cast<int>(date.year()), 4, "-");
  end = put_field(end, static_cast<unsigned>(date.month()), 2, "-");
  end = put_field(end, static_cast<unsigned>(date.day()), 2, "T");
  end = put_field(end, clock.hours().count(), 2, ":");
  end = put_field(end, clock.minutes().count(), 2, ":");
  end = put_field(end, clock.seconds().count(), 2, time.nanoseconds == 0 ? "" : ".");

  uint32_t fraction = time.nanoseconds;
  size_t digits = 9;
  for (; digits > 0 && fraction % 1000 == 0; digits -= 3) fraction /= 1000;
  end = put_field(end, fraction, digits, "+00:00");
  return std::string(text.data(), end);
}

}  // namespace brackwen
