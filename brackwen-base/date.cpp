#include "brackwen-base/date.h"

#include <chrono>

namespace brackwen {
namespace {

constexpr int64_t kEndOfYear9999 = 253'402'300'800;

// A large listing holds hundreds of thousands of times, which is too many for a general formatter.
void append_field(std::string& text, int64_t value, size_t digits, std::string_view suffix) {
  text.append(digits, '0');
  for (size_t i = text.size(); value != 0; value /= 10) text[--i] = static_cast<char>('0' + value % 10);
  text += suffix;
}

}  // namespace

std::optional<std::string> format_rfc3339(Timestamp time) {
  if (time.seconds < 0 || time.seconds >= kEndOfYear9999 || time.nanoseconds >= 1'000'000'000) return std::nullopt;

  const std::chrono::sys_seconds instant{std::chrono::seconds(time.seconds)};
  const auto day = std::chrono::floor<std::chrono::days>(instant);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(instant - day);

  std::string text;
  text.reserve(sizeof "2021-03-04T05:06:07.123456789+00:00");
  append_field(text, static_cast<int>(date.year()), 4, "-");
  append_field(text, static_cast<unsigned>(date.month()), 2, "-");
  append_field(text, static_cast<unsigned>(date.day()), 2, "T");
  append_field(text, clock.hours().count(), 2, ":");
  append_field(text, clock.minutes().count(), 2, ":");
  append_field(text, clock.seconds().count(), 2, time.nanoseconds == 0 ? "" : ".");

  uint32_t fraction = time.nanoseconds;
  size_t digits = 9;
  for (; digits > 0 && fraction % 1000 == 0; digits -= 3) fraction /= 1000;
  append_field(text, fraction, digits, "+00:00");
  return text;
}

}  // namespace brackwen
