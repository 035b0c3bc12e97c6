/*
 * Turns entry records into WebDAV and HTML text, and reads the header values and times that go
 * with them. The folder page and the multi-status document are each built as a head, one piece per
 * record and a tail, in that order; the `render_` functions chain those same pieces, so whole and
 * piecewise output agree. Each piece sends its path through `href_of` and its name through an
 * escaper. `entity_tag` and the text form of `http_date` share `parse_rfc3339`, and each has a
 * fallback for a time that is missing or does not parse.
 */
#include "app/webdav/markup.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>

#include "brackwen-base/date.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr std::string_view kEpochDate = "Thu, 01 Jan 1970 00:00:00 GMT";
constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

struct MimeType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are stored in lower case without the dot, because `dav_content_type` lowers the
// name's extension and then compares exactly; an upper-case entry would never match.
constexpr std::array kMimeTypes = {
    MimeType{"c", kTextPlain},
    MimeType{"h", kTextPlain},
    MimeType{"md", kTextPlain},
    MimeType{"rs", kTextPlain},
    MimeType{"ts", kTextPlain},
    MimeType{"js", kTextPlain},
    MimeType{"py", kTextPlain},
    MimeType{"txt", kTextPlain},
    MimeType{"log", kTextPlain},
    MimeType{"tsx", kTextPlain},
    MimeType{"swift", kTextPlain},
    MimeType{"htm", "text/html; charset=utf-8"},
    MimeType{"html", "text/html; charset=utf-8"},
    MimeType{"json", "application/json"},
    MimeType{"xml", "application/xml"},
    MimeType{"plist", "application/xml"},
    MimeType{"png", "image/png"},
    MimeType{"jpg", "image/jpeg"},
    MimeType{"jpeg", "image/jpeg"},
    MimeType{"webp", "image/webp"},
    MimeType{"gif", "image/gif"},
    MimeType{"svg", "image/svg+xml"},
    MimeType{"pdf", "application/pdf"},
    MimeType{"mp4", "video/mp4"},
    MimeType{"mov", "video/mp4"},
    MimeType{"mp3", "audio/mpeg"},
    MimeType{"zip", "application/zip"},
};

// Of the controls below 0x20 only tab, line feed and carriage return pass; the surrogates 0xD800
// to 0xDFFF, 0xFFFE and 0xFFFF are left out.
bool is_xml_character(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Works on single bytes: the five characters are ASCII, and a multi-byte UTF-8 sequence holds no
// byte below 0x80, so it passes through `default` unchanged. Both quotes are replaced so that the
// result also fits inside an attribute value.
void append_escaped(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default: out += c;
  }
}

/// An unsigned decimal number, optionally after "+"; none for anything else, overflow included.
std::optional<uint64_t> parse_number(std::string_view text) {
  // `from_chars` takes no leading plus, so one is dropped here; a second one, as in "++5", still
  // fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` stops at the first character that is no digit, so "12x" reads as 12 with `end`
  // short of the text; comparing `end` is what rejects it.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The closing slash makes a client resolve relative links against the folder itself and not its
// parent: "/docs" becomes "/docs/", while the root "/" stays as it is.
std::string href_of(const EntryRecord& record) {
  std::string href = percent_encode_href(record.path);
  if (record.kind == EntryKind::Directory && !href.ends_with('/')) href += '/';
  return href;
}

std::string_view kind_label(EntryKind kind) {
  switch (kind) {
    case EntryKind::Directory: return "Directory";
    case EntryKind::File: return "File";
    case EntryKind::Symlink: return "Symlink";
    case EntryKind::Other: break;
  }
  return "Other";
}

}  // namespace

std::optional<Timestamp> parse_rfc3339(std::string_view text) {
  // Accepts digits only, so a sign or a space inside a field is refused, as is a field that runs
  // past the text.
  const auto field = [&](size_t at, size_t width) -> std::optional<int> {
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (const char c : text.substr(at, width)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  // The fields are tested before the separators: once the second at 17 has been read, the text has
  // at least 19 characters, so the fixed indexes up to 16 are in range.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  size_t at = 19;
  uint32_t nanoseconds = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    // Digits are weighted downwards: ".25" gives 200,000,000 + 50,000,000. After the ninth digit
    // `scale` is 0, so further digits are consumed but add nothing.
    for (uint32_t scale = 100'000'000; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
      nanoseconds += static_cast<uint32_t>(text[at] - '0') * scale;
  }
  int offset_seconds = 0;
  const std::string_view zone = text.substr(std::min(at, text.size()));
  if (zone == "Z" || zone == "z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    // `at` still points at the zone's sign, so the hours start one further on and the minutes
    // four, past the colon.
    const auto zone_hour = field(at + 1, 2), zone_minute = field(at + 4, 2);
    if (!zone_hour || !zone_minute) return std::nullopt;
    offset_seconds = (zone[0] == '-' ? -1 : 1) * (*zone_hour * 3600 + *zone_minute * 60);
  } else {
    return std::nullopt;
  }

  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month), std::chrono::day(*day)};
  // `ok` refuses a day that the month lacks, such as 30 February. A second of 60 is let through
  // for leap seconds and lands on the first second of the next minute.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // The offset is subtracted because local time runs ahead of UTC by it: 1970-01-01T02:00:00+02:00
  // gives 7200 - 7200 = 0.
  return Timestamp{days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_seconds, nanoseconds};
}

int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What follows the last dot decides: "a.tar.gz" is looked up as "gz", which the table lacks, and
// so gets the binary default, as do a name without a dot and one that ends in a dot.
std::string_view dav_content_type(std::string_view name, EntryKind kind) {
  if (kind == EntryKind::Directory) return "httpd/unix-directory";
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = to_ascii_lower(c);
    for (const MimeType& mime : kMimeTypes) {
      if (mime.extension == extension) return mime.type;
    }
  }
  return "application/octet-stream";
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) append_escaped(out, c);
  return out;
}

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::string_view rest = text;
    // `take_code_point` shortens `text` by what it read. That advances the loop, and the
    // difference in size between `rest` and `text` is the length of the sequence, whose original
    // bytes are copied below.
    const char32_t c = take_code_point(text);
    // An invalid sequence also reads as U+FFFD, and must not be copied as it stands.
    if (!is_xml_character(c) || c == 0xFFFD) {
      out += kReplacementCharacter;
    } else if (c < 0x80) {
      append_escaped(out, static_cast<char>(c));
    } else {
      out += rest.substr(0, rest.size() - text.size());
    }
  }
  return out;
}

// "%" and "?" are encoded too, so `request_path`, which cuts at "?" and decodes once, sees the
// path's own bytes again. Each byte of a multi-byte character is encoded by itself: "é" becomes
// "%C3%A9".
std::string percent_encode_href(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (kept) {
      out += c;
    } else {
      // Where `char` is signed, a byte above 0x7F is negative; the cast brings it to 128 to 255
      // and so to two digits.
      out += fmt::format("%{:02X}", static_cast<uint8_t>(c));
    }
  }
  return out;
}

// Reads each element, drops those that select nothing, sorts the rest and joins them into one
// range. One malformed element voids the header even after good ones: "bytes=0-4,x" gives the
// whole file.
RangeSelection select_byte_range(std::string_view header, uint64_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  constexpr RangeSelection kWhole{};
  if (!header.starts_with(kPrefix)) return kWhole;
  header.remove_prefix(kPrefix.size());

  std::vector<ByteRange> satisfiable;
  bool any_range = false;
  bool any_suffix = false;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    const std::string_view spec = trim_white_space(header.substr(0, comma));
    // Has to come before the `continue` statements below, or an empty element would be read again
    // without end.
    header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
    if (spec.empty()) continue;  // a list may hold empty elements
    any_range = true;
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return kWhole;
    const std::string_view before = spec.substr(0, dash);
    const std::string_view after = spec.substr(dash + 1);

    if (before.empty()) {
      const auto count = parse_number(after);
      if (!count) return kWhole;
      any_suffix = any_suffix || *count != 0;
      // A suffix counts from the end: "-500" of 2000 bytes is 1500 to 1999, and a count of at
      // least the size starts at 0. Testing `size` keeps `size - 1` from wrapping round.
      if (*count != 0 && size != 0) satisfiable.push_back({*count >= size ? 0 : size - *count, size - 1});
      continue;
    }
    const auto first = parse_number(before);
    // An open end, as in "500-", becomes the largest number and is clipped to the last byte below.
    const auto last = after.empty() ? std::optional(UINT64_MAX) : parse_number(after);
    if (!first || !last || *last < *first) return kWhole;
    // A first byte below `size` means that `size` is at least 1, so `size - 1` cannot wrap.
    if (*first < size) satisfiable.push_back({*first, std::min(*last, size - 1)});
  }
  if (!any_range) return kWhole;
  // A suffix of an empty file asks for all of nothing, which only the whole answer can say.
  if (satisfiable.empty())
    return any_suffix && size == 0 ? kWhole : RangeSelection{RangeSelection::Kind::Unsatisfiable};

  // The loop below compares each range with the joined one so far, which finds gaps only if the
  // ranges come in order of their first byte.
  std::sort(satisfiable.begin(), satisfiable.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  // "0-99,100-199" touches, since 100 is not above 99 + 1, and gives 0 to 199; in "0-99,200-299"
  // 200 is above 100, so the ranges stay apart. The first range also meets itself in the loop,
  // which changes nothing.
  ByteRange joined = satisfiable.front();
  for (const ByteRange& range : satisfiable) {
    // Apart, they would need a multipart answer; the whole file is as correct an answer, and all clients read it.
    if (range.first > joined.last + 1) return kWhole;
    joined.last = std::max(joined.last, range.last);
  }
  return RangeSelection{RangeSelection::Kind::Part, joined};
}

// A time of 100 is unsettled at 101 and settled at 102. A time ahead of `now` is unsettled too, so
// a file dated in the future keeps a weak tag until the clock is two seconds past it.
bool is_settled(Timestamp modified, int64_t now) {
  // Two ticks of the coarsest clock that a host folder may keep.
  constexpr int64_t kSettledSeconds = 2;
  return modified.seconds <= now - kSettledSeconds;
}

std::string entity_tag(uint64_t inode, uint64_t size, const std::optional<std::string>& modified, int64_t now) {
  const std::optional<Timestamp> time = modified ? parse_rfc3339(*modified) : std::nullopt;
  // Without a time, a change that keeps inode and size would keep the tag, so it must not claim to
  // be strong.
  if (!time) return fmt::format("W/\"{:x}-{:x}\"", inode, size);
  return fmt::format("{}\"{:x}-{:x}-{:x}.{:09}\"", is_settled(*time, now) ? "" : "W/", inode, size, time->seconds,
                     time->nanoseconds);
}

std::string http_date(int64_t seconds) {
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::chrono::sys_seconds instant{std::chrono::seconds(seconds)};
  // `floor` rounds down where a cast would round towards zero: second -1 falls on day -1 and gives
  // "Wed, 31 Dec 1969 23:59:59 GMT".
  const auto days = std::chrono::floor<std::chrono::days>(instant);
  const std::chrono::year_month_day date(days);
  const std::chrono::hh_mm_ss time(instant - days);
  // `c_encoding` counts from Sunday as 0, as `kDays` does; months count from 1, hence the
  // subtraction.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[std::chrono::weekday(days).c_encoding()],
                     static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

std::string http_date(const std::optional<std::string>& rfc3339) {
  const std::optional<Timestamp> parsed = rfc3339 ? parse_rfc3339(*rfc3339) : std::nullopt;
  return parsed ? http_date(parsed->seconds) : std::string(kEpochDate);
}

std::string render_html_listing(std::string_view path, const std::vector<EntryRecord>& children) {
  std::string page = html_listing_head(path);
  for (const EntryRecord& child : children) append_html_listing_row(page, child);
  page += html_listing_tail();
  return page;
}

std::string render_propfind(const std::vector<EntryRecord>& records) {
  std::string document(propfind_head());
  for (const EntryRecord& record : records) append_propfind_response(document, record);
  document += propfind_tail();
  return document;
}

std::string html_listing_head(std::string_view path) {
  // Escaped once for both places that show it. In the format string below, the style sheet's
  // braces are doubled because `fmt::format` takes single ones for fields.
  const std::string title = xml_text(path);
  std::string page = fmt::format(
      "<!doctype html><html><head><meta charset='utf-8'><title>Brackwen \u2014 {}</title><style>"
      "body{{font-family:system-ui,sans-serif;background:#071320;color:#e8f3fb;padding:24px;}}"
      "a{{color:#38bdf8;text-decoration:none}}table{{border-collapse:collapse;width:100%;max-width:960px}}"
      "th,td{{text-align:left;padding:8px 12px;border-bottom:1px solid #1b3654}}"
      "</style></head><body><h2>Brackwen Read-Only Virtual Drive: {}</h2>"
      "<table><tr><th>Name</th><th>Type</th><th>Size</th></tr>",
      title, title);
  if (path != "/") page += "<tr><td><a href='../'>..</a></td><td>Parent</td><td>-</td></tr>";
  return page;
}

// The href needs no further escaping inside its single quotes: `percent_encode_href` has already
// turned quotes, "&" and "<" into "%XX".
void append_html_listing_row(std::string& page, const EntryRecord& child) {
  fmt::format_to(std::back_inserter(page), "<tr><td><a href='{}'>{}</a></td><td>{}</td><td>{}</td></tr>",
                 href_of(child), xml_escape(child.name), kind_label(child.kind), child.size_bytes);
}

std::string_view html_listing_tail() { return "</table></body></html>"; }

std::string_view propfind_head() { return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)"; }

void append_propfind_response(std::string& document, const EntryRecord& record) {
  const bool is_folder = record.kind == EntryKind::Directory;
  document += "<D:response><D:href>";
  document += href_of(record);
  document += "</D:href><D:propstat><D:prop><D:displayname>";
  document += xml_text(record.name);
  document += "</D:displayname>";
  if (is_folder) {
    document += "<D:resourcetype><D:collection/></D:resourcetype>";
  } else {
    // Symlinks and other kinds take this branch as well. The entity tag brings its own double
    // quotes, which `xml_escape` turns into "&quot;".
    document += fmt::format(
        "<D:resourcetype></D:resourcetype><D:getcontentlength>{}</D:getcontentlength>"
        "<D:getcontenttype>{}</D:getcontenttype><D:getetag>{}</D:getetag>",
        record.size_bytes, dav_content_type(record.name, record.kind),
        xml_escape(entity_tag(record.inode, record.size_bytes, record.modified_iso, seconds_now())));
  }
  document += "<D:getlastmodified>";
  document += http_date(record.modified_iso);
  document += "</D:getlastmodified></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::string_view propfind_tail() { return "</D:multistatus>"; }

}  // namespace brackwen
