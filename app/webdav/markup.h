#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The first range of a "bytes=" header, clipped to the file; none means the whole file.
std::optional<ByteRange> parse_byte_range(std::string_view header, uint64_t size);

/// "Thu, 01 Jan 1970 00:00:00 GMT" form of an RFC 3339 time; that very text when there is none or it does not parse.
std::string http_date(const std::optional<std::string>& rfc3339);

std::string render_html_listing(std::string_view path, const std::vector<EntryRecord>& children);

/// The target's record first.
std::string render_propfind(const std::vector<EntryRecord>& records);

// The same two texts in parts, to be sent while the folder is read: the head, a piece per record, the tail.

std::string html_listing_head(std::string_view path);
void append_html_listing_row(std::string& page, const EntryRecord& child);
std::string_view html_listing_tail();

std::string_view propfind_head();
void append_propfind_response(std::string& document, const EntryRecord& record);
std::string_view propfind_tail();

}  // namespace brackwen
