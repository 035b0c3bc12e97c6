#include "app/webdav/conditions.h"

#include <array>
#include <chrono>

#include "app/webdav/markup.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                           "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/// Reads a date's text from the front; every step fails once one has.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : rest_(text) {}

  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && rest_.empty(); }

  DateReader& literal(std::string_view text) {
    ok_ = ok_ && rest_.starts_with(text);
    if (ok_) rest_.remove_prefix(text.size());
    return *this;
  }

  /// Exactly `count` digits; a leading space stands for a zero where `padded`.
  int number(size_t count, bool padded = false) {
    int value = 0;
    for (size_t i = 0; i < count && ok_; ++i) {
      const char c = i < rest_.size() ? rest_[i] : '\0';
      if (padded && i == 0 && c == ' ') continue;
      ok_ = c >= '0' && c <= '9';
      value = value * 10 + (c - '0');
    }
    if (ok_) rest_.remove_prefix(count);
    return value;
  }

  /// The position of the name that the text begins with; names are compared as they are written.
  template <size_t N>
  int name(const std::array<std::string_view, N>& names) {
    for (size_t i = 0; i < N && ok_; ++i) {
      if (rest_.starts_with(names[i])) {
        rest_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return 0;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

struct Clock {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

Clock read_clock(DateReader& reader) {
  Clock clock;
  clock.hour = reader.number(2);
  clock.minute = reader.literal(":").number(2);
  clock.second = reader.literal(":").number(2);
  return clock;
}

std::optional<int64_t> instant(int year, int month, int day, const Clock& clock) {
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // A leap second is written as :60.
  if (!date.ok() || clock.hour > 23 || clock.minute > 59 || clock.second > 60) return std::nullopt;
  const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * 86400 + clock.hour * 3600 + clock.minute * 60 + clock.second;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<int64_t> imf_fixdate(std::string_view text) {
  DateReader reader(text);
  reader.name(kDayNames);
  const int day = reader.literal(", ").number(2);
  const int month = reader.literal(" ").name(kMonthNames) + 1;
  const int year = reader.literal(" ").number(4);
  const Clock clock = read_clock(reader.literal(" "));
  if (!reader.literal(" GMT").at_end()) return std::nullopt;
  return instant(year, month, day, clock);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<int64_t> rfc850_date(std::string_view text, int64_t now) {
  DateReader reader(text);
  reader.name(kLongDayNames);
  const int day = reader.literal(", ").number(2);
  const int month = reader.literal("-").name(kMonthNames) + 1;
  const int two_digits = reader.literal("-").number(2);
  const Clock clock = read_clock(reader.literal(" "));
  if (!reader.literal(" GMT").at_end()) return std::nullopt;
  const std::chrono::sys_seconds at_now{std::chrono::seconds(now)};
  const int this_year =
      static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(at_now)).year());
  int year = this_year - this_year % 100 + two_digits;
  if (year > this_year + 50) year -= 100;
  return instant(year, month, day, clock);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<int64_t> asctime_date(std::string_view text) {
  DateReader reader(text);
  reader.name(kDayNames);
  const int month = reader.literal(" ").name(kMonthNames) + 1;
  const int day = reader.literal(" ").number(2, /*padded=*/true);
  const Clock clock = read_clock(reader.literal(" "));
  const int year = reader.literal(" ").number(4);
  if (!reader.at_end()) return std::nullopt;
  return instant(year, month, day, clock);
}

// Behind a tag: its opaque part, quotes included, and whether it is weak.
struct TagParts {
  std::string_view opaque;
  bool weak = false;
};

/// The entity tag at the start of `text`, which it then leaves behind; none when the text holds no tag.
std::optional<TagParts> take_entity_tag(std::string_view& text) {
  TagParts tag;
  if (text.starts_with("W/")) {
    tag.weak = true;
    text.remove_prefix(2);
  }
  if (!text.starts_with('"')) return std::nullopt;
  const size_t close = text.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  tag.opaque = text.substr(0, close + 1);
  text.remove_prefix(close + 1);
  return tag;
}

/// Whether a list of entity tags, or "*", names `etag`; a list that does not read names nothing.
bool names_tag(std::string_view list, const std::optional<std::string>& etag, bool strong) {
  // "*" stands for any content that is there, which is all that is ever asked about.
  if (trim_white_space(list) == "*") return true;
  if (!etag) return false;
  std::string_view ours = *etag;
  const auto own = take_entity_tag(ours);
  if (!own || (strong && own->weak)) return false;
  while (true) {
    list = trim_white_space(list);
    while (list.starts_with(',')) list = trim_white_space(list.substr(1));
    if (list.empty()) return false;
    const auto given = take_entity_tag(list);
    if (!given) return false;
    if (given->opaque == own->opaque && !(strong && given->weak)) return true;
  }
}

/// Whether the content has not changed since the instant `date` names, to the second. An equal second is not enough
/// while the content may still change within it.
bool unmodified_since(const Validators& validators, int64_t date) {
  const int64_t seconds = validators.modified->seconds;
  return seconds < date || (seconds == date && is_settled(*validators.modified, validators.now));
}

}  // namespace

std::optional<int64_t> parse_http_date(std::string_view text, int64_t now) {
  if (auto date = imf_fixdate(text)) return date;
  if (auto date = rfc850_date(text, now)) return date;
  return asctime_date(text);
}

Validators Validators::of(const ContentStamp& stamp, int64_t now) {
  return {.etag = entity_tag(stamp.inode, stamp.size, stamp.modified, now),
          .modified = stamp.modified ? parse_rfc3339(*stamp.modified) : std::nullopt,
          .now = now};
}

std::optional<std::string> Validators::last_modified() const {
  return modified ? std::optional(http_date(modified->seconds)) : std::nullopt;
}

Precondition evaluate_preconditions(const DavRequest& request, const Validators& validators) {
  const bool get_or_head = request.method == "GET" || request.method == "HEAD";
  const auto date_of = [&](const std::optional<std::string>& header) -> std::optional<int64_t> {
    // Without a time of its own, a resource ignores the dates asked about (13.1.3 and 13.1.4).
    if (!header || !validators.modified) return std::nullopt;
    return parse_http_date(*header, validators.now);
  };
  if (request.if_match) {
    if (!if_match_holds(*request.if_match, validators.etag)) return Precondition::Failed;
  } else if (const auto date = date_of(request.if_unmodified_since)) {
    if (!unmodified_since(validators, *date)) return Precondition::Failed;
  }
  if (request.if_none_match) {
    if (if_none_match_holds(*request.if_none_match, validators.etag)) {
      return get_or_head ? Precondition::NotModified : Precondition::Failed;
    }
  } else if (const auto date = date_of(request.if_modified_since); date && get_or_head) {
    if (unmodified_since(validators, *date)) return Precondition::NotModified;
  }
  if (request.method == "GET" && request.range && request.if_range && !if_range_holds(*request.if_range, validators)) {
    return Precondition::IgnoreRange;
  }
  return Precondition::Proceed;
}

bool if_range_holds(std::string_view if_range, const Validators& validators) {
  if (if_range.starts_with('"') || if_range.starts_with("W/")) {
    return validators.etag && !validators.etag->starts_with("W/") && if_range == *validators.etag;
  }
  return validators.modified && is_settled(*validators.modified, validators.now) &&
         if_range == validators.last_modified();
}

bool if_match_holds(std::string_view if_match, const std::optional<std::string>& etag) {
  return names_tag(if_match, etag, /*strong=*/true);
}

bool if_none_match_holds(std::string_view if_none_match, const std::optional<std::string>& etag) {
  return names_tag(if_none_match, etag, /*strong=*/false);
}

}  // namespace brackwen
