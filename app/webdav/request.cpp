/*
 * Reads the head of an HTTP request from a connection and decides whether it may be served.
 * `read_request_head` pulls lines from a `LineReader`, takes method and target from the first and
 * files the known headers in a `DavRequest`. `check_request` judges the finished record, because
 * repeated hosts and conflicting lengths show only once all lines are in. The reader keeps bytes
 * that were received but not yet returned, so one reader has to serve the entire head.
 * `request_path` turns the target into a volume path and depends on none of the checks.
 */
#include "app/webdav/request.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "app/webdav/credentials.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

constexpr size_t kMaxHeaderLines = 64;
constexpr std::string_view kHeaderTooLarge = "431 Request Header Fields Too Large";
constexpr Refusal kLate{.status = "408 Request Timeout", .body = "Request Timeout", .ends_at_once = true};
constexpr std::string_view kForbidden = "403 Forbidden";
// The space belongs to the prefix, so that cutting it off leaves the encoded credentials alone.
constexpr std::string_view kBasicPrefix = "Basic ";

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), to_ascii_lower);
  return lower;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return upper;
}

// Plain comparisons, since `std::isspace` depends on the locale and is undefined for a negative
// `char`.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

/// The first two words of a line, split at runs of white space.
std::optional<std::pair<std::string_view, std::string_view>> first_two_words(std::string_view line) {
  std::array<std::string_view, 2> words;
  size_t found = 0;
  for (size_t i = 0; i < line.size() && found < words.size();) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    const size_t end = std::find_if(line.begin() + i, line.end(), is_blank) - line.begin();
    words[found++] = line.substr(i, end - i);
    i = end;
  }
  // A line with fewer than two words yields none, which `read_request_head` turns into
  // `NoRequest`.
  if (found < words.size()) return std::nullopt;
  return std::pair(words[0], words[1]);
}

// Returns -1 for any other character, which a caller has to rule out before it calculates with the
// result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two lines "5" and "5" become "5, 5", so that `framing_is_sound` can still see that the header
// was repeated.
void join_line(std::optional<std::string>& kept, std::string value) {
  if (!kept) {
    kept = std::move(value);
  } else {
    *kept += ", ";
    *kept += value;
  }
}

// Expects a trimmed line. One without a colon is ignored, as is a name not listed here; names are
// compared in lower case.
void keep_header(DavRequest& request, std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = ascii_lower(trim_white_space(line.substr(0, colon)));
  std::string value(trim_white_space(line.substr(colon + 1)));
  // Handled apart because `depth` is a plain string with a default and not an optional.
  if (name == "depth") {
    request.depth = std::move(value);
    return;
  }
  // `host` itself keeps only the last line's value, so this count is what tells `check_request` of
  // a repeated line.
  if (name == "host") ++request.host_lines;
  // Lists, whose lines make one list; a second line of a date makes a list that is no date.
  std::optional<std::string>* joined = name == "if-match"              ? &request.if_match
                                       : name == "if-none-match"       ? &request.if_none_match
                                       : name == "if-modified-since"   ? &request.if_modified_since
                                       : name == "if-unmodified-since" ? &request.if_unmodified_since
                                       : name == "if-range"            ? &request.if_range
                                       : name == "content-length"      ? &request.content_length
                                       : name == "transfer-encoding"   ? &request.transfer_encoding
                                                                       : nullptr;
  if (joined != nullptr) {
    join_line(*joined, std::move(value));
    return;
  }
  std::optional<std::string>* kept = name == "host"            ? &request.host
                                     : name == "range"         ? &request.range
                                     : name == "origin"        ? &request.origin
                                     : name == "authorization" ? &request.authorization
                                                               : nullptr;
  if (kept != nullptr) *kept = std::move(value);
}

/// The members of a comma-separated list, trimmed; empty members are dropped, as RFC 9110 (5.6.1) has a recipient do.
std::vector<std::string_view> list_members(std::string_view list) {
  // The members are views into `list`, whose text must outlive them.
  std::vector<std::string_view> members;
  // At the last member `comma` equals the size, so `start` becomes one more than the size and the
  // loop ends.
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view member = trim_white_space(list.substr(start, comma - start));
    if (!member.empty()) members.push_back(member);
    start = comma + 1;
  }
  return members;
}

/// Whether the body's length can be told one way only (RFC 9112, 6.3). The body is never read, but a request whose
/// length two parties could read apart is how one request is smuggled inside another.
bool framing_is_sound(const DavRequest& request) {
  if (request.transfer_encoding) {
    const auto codings = list_members(*request.transfer_encoding);
    // "gzip, chunked" passes and "chunked, gzip" does not: only a final chunked coding marks where
    // the body ends.
    return !request.content_length && !codings.empty() && equals_ignore_ascii_case(codings.back(), "chunked");
  }
  if (!request.content_length) return true;
  const auto lengths = list_members(*request.content_length);
  if (lengths.empty()) return false;
  std::optional<uint64_t> length;
  for (const std::string_view member : lengths) {
    uint64_t value = 0;
    // Trailing characters, as in "5x", leave `end` short of the member, and a number too large for
    // 64 bits sets `error`; both make the framing unsound. "5, 5" passes, "5, 6" fails on the
    // comparison below.
    const auto [end, error] = std::from_chars(member.data(), member.data() + member.size(), value);
    if (error != std::errc() || end != member.data() + member.size() || member.front() == '+') return false;
    if (length && *length != value) return false;
    length = value;
  }
  return true;
}

/// Splits a target in absolute form into the authority that names the host and the path, which stays the target.
void take_absolute_form(DavRequest& request) {
  // Used to recognise the scheme only; lowering ASCII keeps the length, so offsets found here also
  // hold in `request.target`, whose own case is preserved.
  const std::string lower = ascii_lower(request.target);
  size_t scheme = 0;
  if (lower.starts_with("http://")) {
    scheme = 7;
  } else if (lower.starts_with("https://")) {
    scheme = 8;
  } else {
    // Any other scheme, or a path that does not begin at the root, names nothing that we serve.
    request.malformed_target = !request.target.starts_with('/') && request.target != "*";
    return;
  }
  const size_t end = std::min(request.target.find_first_of("/?#", scheme), request.target.size());
  const std::string authority = request.target.substr(scheme, end - scheme);
  // User information in the authority is a way to disguise the host (RFC 9110, 4.2.4).
  request.malformed_target = authority.empty() || authority.find('@') != std::string::npos;
  std::string path = request.target.substr(end);
  if (!path.starts_with('/')) path.insert(0, "/");
  request.target_authority = authority;
  request.target = std::move(path);
}

}  // namespace

// Collects one line across as many receives as it takes. What follows the line feed stays in
// `buffer_` between `start_` and `end_` for the next call.
LineReader::Result LineReader::read_line() {
  std::string line;
  while (true) {
    // Only an empty buffer leads to a receive, and the deadline is looked at only then.
    if (start_ == end_) {
      // Rounded up, so that a remainder of less than a millisecond counts as 1 and not as 0, which
      // would be late too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds(0)) return {Status::Late, {}};
      const auto got = connection_.receive_within(buffer_, left);
      if (!got && got.error().is(std::errc::timed_out)) return {Status::Late, {}};
      if (!got) return {Status::TooLong, {}};
      // Zero bytes mean that the peer has closed its side: a line begun but not ended is still
      // returned, and the next call then reports the end.
      if (*got == 0) return line.empty() ? Result{Status::End, {}} : Result{Status::Line, utf8_lossy(line)};
      start_ = 0;
      end_ = *got;
    }
    const uint8_t* begin = buffer_.data() + start_;
    const uint8_t* available_end = buffer_.data() + end_;
    const uint8_t* feed = std::find(begin, available_end, uint8_t{'\n'});
    const size_t taken = feed - begin + (feed != available_end ? 1 : 0);
    // Checked before appending, so `line` never grows past the limit; exactly 8192 bytes with the
    // line feed still pass.
    if (line.size() + taken > kMaxLine) return {Status::TooLong, {}};
    line.append(reinterpret_cast<const char*>(begin), taken);
    start_ += taken;
    if (line.back() == '\n') return {Status::Line, utf8_lossy(line)};
  }
}

std::variant<DavRequest, Refusal, NoRequest> read_request_head(LineReader& reader) {
  const LineReader::Result request_line = reader.read_line();
  if (request_line.status == LineReader::Status::End) return NoRequest{};
  if (request_line.status == LineReader::Status::Late) return kLate;
  if (request_line.status == LineReader::Status::TooLong) return Refusal{kHeaderTooLarge, "Header line too large"};
  const auto words = first_two_words(request_line.line);
  if (!words) return NoRequest{};

  // The words are views into `request_line.line` and are copied here. Trimming removes the CR and
  // LF, without which the version would not be at the end of the line.
  DavRequest request{.method = ascii_upper(words->first),
                     .target = std::string(words->second),
                     .http_1_0 = trim_white_space(request_line.line).ends_with(" HTTP/1.0")};
  take_absolute_form(request);
  for (size_t lines = 0;; ++lines) {
    const LineReader::Result header = reader.read_line();
    if (header.status == LineReader::Status::TooLong) return Refusal{kHeaderTooLarge, "Header too large"};
    if (header.status == LineReader::Status::Late) return kLate;
    if (header.status == LineReader::Status::End) break;
    const std::string_view line = trim_white_space(header.line);
    if (line.empty()) break;
    // Comes after the test for the empty line, so 64 headers and the closing blank line pass, and
    // a 65th header is refused. Ignored headers count as well.
    if (lines == kMaxHeaderLines) return Refusal{kHeaderTooLarge, "Too many headers"};
    keep_header(request, line);
  }
  return request;
}

std::optional<Refusal> check_request(const DavRequest& request, bool require_auth, const Sha256Digest& credentials) {
  // Two hosts, or none, leave it open which site the request is for (RFC 9112, 3.2).
  if (request.host_lines > 1 || (request.host_lines == 0 && !request.http_1_0) || request.malformed_target ||
      !framing_is_sound(request)) {
    return Refusal{"400 Bad Request", "Bad Request"};
  }
  // An HTTP/1.0 request may have neither, and then there is no host to check. A foreign name that
  // resolves to this machine still arrives as that name and is refused.
  const std::optional<std::string>& host = request.target_authority ? request.target_authority : request.host;
  if (host && !is_allowed_host(*host)) return Refusal{kForbidden, "Invalid Host header"};
  if (request.origin && !is_allowed_origin(*request.origin)) return Refusal{kForbidden, "Cross-origin access denied"};
  if (require_auth) {
    // A missing header becomes an empty string, which lacks the prefix and so gets the same 401 as
    // wrong credentials.
    const std::string given = request.authorization.value_or("");
    if (!given.starts_with(kBasicPrefix) || !dav_check_basic_auth(credentials, given.substr(kBasicPrefix.size()))) {
      return Refusal{"401 Unauthorized", "Authentication required", /*asks_for_credentials=*/true};
    }
  }
  return std::nullopt;
}

// The bracketed address is handled first because it contains colons itself, and cutting at the
// first one would leave "[". After it only a port may follow: "[::1]:8080" passes, "[::1]x" does
// not.
bool is_allowed_host(std::string_view host) {
  const std::string text = ascii_lower(trim_white_space(host));
  if (text.starts_with("[::1]")) return text.size() == 5 || text[5] == ':';
  const std::string_view name = std::string_view(text).substr(0, text.find(':'));
  return name == "127.0.0.1" || name == "localhost";
}

bool is_allowed_origin(std::string_view origin) {
  const std::string text = ascii_lower(trim_white_space(origin));
  if (text == "null") return true;
  std::string_view rest = text;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find('/'));
  return !authority.empty() && is_allowed_host(authority);
}

// Decodes in one pass and does not look at its output again: "%2541" becomes "%41" and not "A". An
// incomplete "%4" at the end is copied as it stands.
std::string percent_decode_path(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      bytes += path[i];
    }
  }
  return bytes;
}

std::string request_path(std::string_view target) {
  // The query is cut off before decoding, so an encoded "?" stays in the path: "/a%3Fb?x=1"
  // decodes to "/a?b". Normalising comes last so that it sees decoded dots and slashes.
  return normalize_volume_path(percent_decode_path(target.substr(0, target.find('?'))));
}

}  // namespace brackwen
