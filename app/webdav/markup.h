#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brackwen-base/date.h"
#include "brackwen-core/volume/entry.h"

// The texts of the answers: MIME types, escaping, hrefs, byte ranges, the folder page and the multi-status document.

namespace brackwen {

/// Both inclusive; first <= last < the file's size.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;

  bool operator==(const ByteRange&) const = default;
};

/// By the name's extension, ASCII case ignored; "httpd/unix-directory" for a folder.
std::string_view dav_content_type(std::string_view name, EntryKind kind);

/// The five XML entities.
std::string xml_escape(std::string_view text);

/// Like `xml_escape`, and U+FFFD for each character that XML 1.0 forbids, which would make the whole document
/// unreadable.
std::string xml_text(std::string_view text);

/// Every byte but A-Z, a-z, 0-9, "-", ".", "_", "~" and "/" as "%XX".
std::string percent_encode_href(std::string_view path);

/// What a "Range" header selects of a file of `size` bytes.
struct RangeSelection {
  enum class Kind : uint8_t {
    Whole,          ///< A header we do not use: not "bytes=", malformed, or several ranges that stay apart.
    Part,           ///< One range, those that overlap or touch joined.
    Unsatisfiable,  ///< No range begins inside the file.
  };
  Kind kind = Kind::Whole;
  ByteRange part;  ///< For `Part`, clipped to the file.

  bool operator==(const RangeSelection&) const = default;
};

/// A "bytes=" range set read as RFC 9110 has it (14.1.1 and 14.2).
RangeSelection select_byte_range(std::string_view header, uint64_t size);

/// Seconds since 1970 by the system's clock.
int64_t seconds_now();

/// The instant of "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", to the nanosecond; none for any other text.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

/// Whether a change at `modified` lies two seconds before `now`: a later change then brings another time, whereas
/// before that a change within one tick of a coarse clock (FAT keeps two seconds) could keep this one.
bool is_settled(Timestamp modified, int64_t now);

/// The entity tag of a file's content, made of its inode number, size and modification time (RFC 3339, exact). It is
/// strong once that time is settled at `now`; before that, or without a time, it is weak.
std::string entity_tag(uint64_t inode, uint64_t size, const std::optional<std::string>& modified, int64_t now);

/// IMF-fixdate, "Thu, 01 Jan 1970 00:00:00 GMT", of an instant in seconds since 1970.
std::string http_date(int64_t seconds);
/// Of an RFC 3339 time; that of 1970 when there is none or it does not parse.
std::string http_date(const std::optional<std::string>& rfc3339);

std::string render_html_listing(std::string_view path, const std::vector<EntryRecord>& children);

/// The target's record first.
std::string render_propfind(const std::vector<EntryRecord>& records);

// The same two texts in parts, to be sent while the folder is read: the head, a piece per record, the tail.

std::string html_listing_head(std::string_view path);
void append_html_listing_row(std::string& page, const EntryRecord& child);
std::string_view html_listing_tail();

std::string_view propfind_head();
/// A file's entity tag is that of `entity_tag` at the current time.
void append_propfind_response(std::string& document, const EntryRecord& record);
std::string_view propfind_tail();

}  // namespace brackwen
