#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/webdav/backend.h"
#include "app/webdav/request.h"
#include "brackwen-base/date.h"

// The conditional requests of RFC 9110 (13): what a request's validators make of its answer.

namespace brackwen {

/// An HTTP date in any of the three forms that RFC 9110 has a recipient accept (5.6.7): IMF-fixdate, the obsolete RFC
/// 850 form, whose two-digit year is taken as the latest that lies no more than 50 years after `now`, and asctime's.
/// Seconds since 1970; none for any other text.
std::optional<int64_t> parse_http_date(std::string_view text, int64_t now);

/// The validators of what a request selects, as its answer sends them.
struct Validators {
  std::optional<std::string> etag;    ///< None for a folder.
  std::optional<Timestamp> modified;  ///< Exact; none for a folder, or when the time is unknown.
  int64_t now = 0;                    ///< When they were taken, in seconds since 1970; the answer's Date is no earlier.

  /// Those of a file's content at `now`.
  static Validators of(const ContentStamp& stamp, int64_t now);

  /// The "Last-Modified" value, when there is a time.
  std::optional<std::string> last_modified() const;
};

/// What the preconditions of a request make of its answer.
enum class Precondition : uint8_t {
  Proceed,      ///< Answer as asked.
  IgnoreRange,  ///< Answer as asked, with the whole file: the client holds another content than this one.
  NotModified,  ///< 304: the client holds this very content.
  Failed,       ///< 412.
};

/// The preconditions of a request for something that is there, evaluated in the order of RFC 9110 (13.2.2). A date
/// tells the same content only where the content is settled (`is_settled`): before that, a change within the same
/// second keeps the date, so an equal date counts as modified.
Precondition evaluate_preconditions(const DavRequest& request, const Validators& validators);

/// Whether an "If-Range" value stands for this content: an entity tag by strong comparison, a date by being the very
/// "Last-Modified" of a settled content (13.1.5).
bool if_range_holds(std::string_view if_range, const Validators& validators);

/// Whether an "If-Match" value is "*" or names this entity tag by strong comparison (13.1.1).
bool if_match_holds(std::string_view if_match, const std::optional<std::string>& etag);

/// Whether an "If-None-Match" value is "*" or names this entity tag by weak comparison (13.1.2).
bool if_none_match_holds(std::string_view if_none_match, const std::optional<std::string>& etag);

}  // namespace brackwen
