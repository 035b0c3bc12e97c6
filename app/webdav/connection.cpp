#include "app/webdav/connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/webdav/conditions.h"
#include "app/webdav/markup.h"
#include "app/webdav/request.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr size_t kReadChunk = 256 * kKiB;
constexpr std::string_view kOk = "200 OK";
constexpr std::string_view kNotFound = "404 Not Found";
// A folder that cannot be listed is no empty folder: a copying client would take it for success.
constexpr std::string_view kServerError = "500 Internal Server Error";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kFixedHeaders =
    "X-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n";
constexpr std::string_view kReadOnlyText =
    "Brackwen Virtual Drive is mounted read-only to protect APFS container integrity.";
constexpr std::string_view kAuthenticateValue = "Basic realm=\"Brackwen Virtual Drive\"";
constexpr std::string_view kAllowedMethods = "OPTIONS, PROPFIND, GET, HEAD";
constexpr std::string_view kPolicyHeader = "Content-Security-Policy";
// A page or an image from the disk, opened in a browser, must not run script in the drive's origin: it could read the
// whole drive and send it anywhere.
constexpr std::string_view kSandboxPolicy = "sandbox";
constexpr std::string_view kFolderPagePolicy = "default-src 'none'; style-src 'unsafe-inline'";
// A client asking for the whole tree would otherwise take one level for all of it.
constexpr std::string_view kFiniteDepthError =
    R"(<?xml version="1.0" encoding="utf-8"?><D:error xmlns:D="DAV:"><D:propfind-finite-depth/></D:error>)";

constexpr std::array kWritingMethods = {"PUT", "DELETE", "MKCOL", "MOVE", "COPY", "LOCK", "PROPPATCH"};

bool is_folder(const EntryRecord& record) { return record.kind == EntryKind::Directory; }

void answer_error(const Connection& connection, std::string_view status) {
  (void)dav_send_response(connection, status, {}, status.substr(status.find(' ') + 1));
}

/// A 500 that names the cause when it is damage or a host that could not read, so that a person copying from a failing
/// disk learns why.
void answer_failure(const Connection& connection, const DavError* cause) {
  if (cause == nullptr || !cause->is_failure()) {
    answer_error(connection, kServerError);
    return;
  }
  const std::string_view what = cause->is_damage() ? "The volume is damaged here" : "This cannot be read here";
  (void)dav_send_response(connection, kServerError, {{"Content-Type", kPlainText}},
                          fmt::format("{}: {}", what, cause->message()));
}

/// For a path that is not served: 404 when nothing served is there, 500 when what is there cannot be read. A HEAD
/// request gets the status and no body.
void answer_not_served(const Connection& connection, const DavError& error, bool with_body) {
  if (!with_body) {
    (void)dav_send_response(connection, error.is_failure() ? kServerError : kNotFound, {}, "");
  } else if (error.is_failure()) {
    answer_failure(connection, &error);
  } else {
    answer_error(connection, kNotFound);
  }
}

/// The status line, the date (taken after any validator of the answer was judged, which a client compares with it), the
/// length line (when there is one), the fixed headers, the sandbox policy unless `headers` bring
/// a policy of their own, `headers`, and the blank line.
std::string response_head(std::string_view status, std::string_view length_line, const HeaderList& headers) {
  std::string head =
      fmt::format("HTTP/1.1 {}\r\nDate: {}\r\n{}{}", status, http_date(seconds_now()), length_line, kFixedHeaders);
  const bool has_policy =
      std::any_of(headers.begin(), headers.end(), [](const auto& header) { return header.first == kPolicyHeader; });
  if (!has_policy) fmt::format_to(std::back_inserter(head), "{}: {}\r\n", kPolicyHeader, kSandboxPolicy);
  for (const auto& [name, value] : headers) fmt::format_to(std::back_inserter(head), "{}: {}\r\n", name, value);
  head += "\r\n";
  return head;
}

/// A body sent while it is made, so that an answer of any length costs the drive one chunk of memory. An answer that
/// fits in one chunk goes out whole with its Content-Length, as any other; a longer one is chunked, and one that stops
/// early lacks the last chunk, so the client can tell that it is not whole. An HTTP/1.0 client, which knows no chunks,
/// gets a body that the close ends.
class StreamedAnswer {
 public:
  static constexpr size_t kChunk = 64 * kKiB;

  StreamedAnswer(const Connection& connection, const DavRequest& request, std::string_view status, HeaderList headers)
      : connection_(connection), chunked_(!request.http_1_0), status_(status), headers_(std::move(headers)) {}

  /// Where the body is written.
  std::string& body() { return pending_; }

  /// Whether the head has gone: until then a failure can still be answered with an error status.
  bool started() const { return started_; }

  /// Sends the pending part once a chunk is full. False once a send has failed.
  bool flush_when_full() { return pending_.size() < kChunk || send_pending(); }

  HostResult<void> finish() {
    if (!started_) return dav_send_response(connection_, status_, headers_, pending_);
    if (!send_pending()) return fail(HostError(std::errc::connection_aborted));
    if (chunked_) TRY(connection_.send_all(bytes_of(std::string_view("0\r\n\r\n"))));
    return {};
  }

 private:
  bool send_pending() {
    if (!started_) {
      started_ = true;
      const std::string head = response_head(status_, chunked_ ? "Transfer-Encoding: chunked\r\n" : "", headers_);
      if (!connection_.send_all(bytes_of(head))) return false;
    }
    if (pending_.empty()) return true;
    if (chunked_) {
      pending_.insert(0, fmt::format("{:X}\r\n", pending_.size()));
      pending_ += "\r\n";
    }
    const bool sent = connection_.send_all(bytes_of(pending_)).has_value();
    pending_.clear();
    return sent;
  }

  const Connection& connection_;
  bool chunked_;
  std::string_view status_;
  HeaderList headers_;
  std::string pending_;
  bool started_ = false;
};

/// Streams one piece per child of `path` after what `answer` holds. False when the answer was cut short, or, before
/// anything was sent, answered with an error; the caller then adds nothing. A folder is never shown in part as if it
/// were whole: a child that cannot be read fails the answer however far it has gone.
bool stream_children(const Connection& connection, const DavView& view, const std::string& path, ChildOrder order,
                     StreamedAnswer& answer, void (*append)(std::string&, const EntryRecord&)) {
  bool sending = true;
  const auto listed = view.visit_children(path, order, [&](const EntryRecord& child) {
    append(answer.body(), child);
    sending = answer.flush_when_full();
    return sending;
  });
  if (listed && sending) return true;
  if (!answer.started()) {
    answer_failure(connection, listed ? nullptr : &listed.error());
  } else {
    // The close must not look like the end of a whole answer to a client that counts on the close.
    connection.interrupt();
  }
  return false;
}

void answer_options(const Connection& connection) {
  (void)dav_send_response(connection, kOk, {{"DAV", "1"}, {"Allow", kAllowedMethods}, {"MS-Author-Via", "DAV"}}, "");
}

void add_validators(HeaderList& headers, const Validators& validators,
                    const std::optional<std::string>& last_modified) {
  if (validators.etag) headers.emplace_back("ETag", *validators.etag);
  if (last_modified) headers.emplace_back("Last-Modified", *last_modified);
}

/// Answers 304 or 412 when the preconditions of the request call for it (RFC 9110, 13.2.2); otherwise tells whether a
/// range may be served. The length of a 304, if one is sent, must be that of the whole answer it stands for.
std::optional<Precondition> proceed_after_preconditions(const Connection& connection, const DavRequest& request,
                                                        const Validators& validators, std::optional<uint64_t> size) {
  const Precondition outcome = evaluate_preconditions(request, validators);
  if (outcome == Precondition::NotModified) {
    HeaderList headers;
    if (validators.etag) headers.emplace_back("ETag", *validators.etag);
    // A folder page's length is not known before it is made, and a 304 tells none rather than a wrong one.
    const std::string length = size ? fmt::format("Content-Length: {}\r\n", *size) : "";
    (void)connection.send_all(bytes_of(response_head("304 Not Modified", length, headers)));
    return std::nullopt;
  }
  if (outcome == Precondition::Failed) {
    constexpr std::string_view kFailed = "412 Precondition Failed";
    if (request.method == "HEAD") {
      (void)dav_send_response(connection, kFailed, {}, "");
    } else {
      answer_error(connection, kFailed);
    }
    return std::nullopt;
  }
  return outcome;
}

/// What a record's answer validates by: a file its content, a folder nothing but being there.
Validators validators_of(const EntryRecord& record) {
  return is_folder(record) ? Validators{.now = seconds_now()} : Validators::of(stamp_of(record), seconds_now());
}

void answer_head(const Connection& connection, const DavView& view, const std::string& path,
                 const DavRequest& request) {
  const auto record = view.stat(path);
  if (!record) {
    answer_not_served(connection, record.error(), /*with_body=*/false);
    return;
  }
  const Validators validators = validators_of(*record);
  if (!proceed_after_preconditions(connection, request, validators, record->size_bytes)) return;
  HeaderList headers = {{"Content-Type", dav_content_type(record->name, record->kind)}, {"Accept-Ranges", "bytes"}};
  const std::optional<std::string> last_modified = validators.last_modified();
  add_validators(headers, validators, last_modified);
  (void)dav_send_response(connection, kOk, headers, "", record->size_bytes);
}

void answer_folder_page(const Connection& connection, const DavView& view, const std::string& path,
                        const DavRequest& request) {
  StreamedAnswer answer(connection, request, kOk,
                        {{"Content-Type", "text/html; charset=utf-8"}, {kPolicyHeader, kFolderPagePolicy}});
  answer.body() = html_listing_head(path);
  if (!stream_children(connection, view, path, ChildOrder::Listing, answer, append_html_listing_row)) return;
  answer.body() += html_listing_tail();
  (void)answer.finish();
}

void answer_file(const Connection& connection, const DavView& view, const std::string& path, const EntryRecord& record,
                 const DavRequest& request) {
  // Opened before the head is sent, so that a file that cannot be read gets an error status, not a short body. The
  // length is the opened file's, which the record, read before, may no longer tell; a damaged record may tell none.
  auto file = view.open_file(path);
  if (!file && (record.size_bytes != 0 || file.error().is_failure())) {
    answer_failure(connection, &file.error());
    return;
  }
  const uint64_t size = file ? (*file)->size() : 0;
  const Validators validators = Validators::of(file ? (*file)->stamp() : stamp_of(record), seconds_now());
  const auto outcome = proceed_after_preconditions(connection, request, validators, size);
  if (!outcome) return;

  // A range of another content than the client holds would splice two versions: then the whole file goes.
  const RangeSelection selection = request.range && *outcome != Precondition::IgnoreRange
                                       ? select_byte_range(*request.range, size)
                                       : RangeSelection{};
  if (selection.kind == RangeSelection::Kind::Unsatisfiable) {
    (void)dav_send_response(connection, "416 Range Not Satisfiable",
                            {{"Content-Range", fmt::format("bytes */{}", size)}}, "Range Not Satisfiable");
    return;
  }
  const std::optional<ByteRange> range =
      selection.kind == RangeSelection::Kind::Part ? std::optional(selection.part) : std::nullopt;
  const uint64_t first = range ? range->first : 0;
  const uint64_t length = size == 0 ? 0 : (range ? range->last : size - 1) - first + 1;

  std::string head = fmt::format(
      "HTTP/1.1 {}\r\nDate: {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nAccept-Ranges: bytes\r\n{}{}: {}\r\n",
      range ? "206 Partial Content" : kOk, http_date(seconds_now()), dav_content_type(record.name, record.kind), length,
      kFixedHeaders, kPolicyHeader, kSandboxPolicy);
  head += fmt::format("ETag: {}\r\n", *validators.etag);
  if (const auto last_modified = validators.last_modified())
    head += fmt::format("Last-Modified: {}\r\n", *last_modified);
  if (range) head += fmt::format("Content-Range: bytes {}-{}/{}\r\n", range->first, range->last, size);
  head += "\r\n";
  if (!connection.send_all(bytes_of(head))) return;

  Bytes chunk(std::min<uint64_t>(length, kReadChunk));
  for (uint64_t offset = first, remaining = length; remaining > 0;) {
    const MutableByteView piece = MutableByteView(chunk).first(std::min<uint64_t>(remaining, chunk.size()));
    const auto got = (*file)->read_at(offset, piece);
    // The body ends early, and the close before its length tells the client that it is short: never data that we did
    // not read.
    if (!got || *got == 0 || !connection.send_all(piece.first(*got))) return;
    remaining -= std::min<uint64_t>(*got, remaining);
    offset += *got;
  }
}

void answer_get(const Connection& connection, const DavView& view, const std::string& path, const DavRequest& request) {
  const auto record = view.stat(path);
  if (!record) {
    answer_not_served(connection, record.error(), /*with_body=*/true);
  } else if (is_folder(*record)) {
    if (!proceed_after_preconditions(connection, request, validators_of(*record), std::nullopt)) return;
    answer_folder_page(connection, view, path, request);
  } else {
    answer_file(connection, view, path, *record, request);
  }
}

void answer_propfind(const Connection& connection, const DavView& view, const std::string& path,
                     const DavRequest& request) {
  auto target = view.stat(path);
  if (!target) {
    answer_not_served(connection, target.error(), /*with_body=*/true);
    return;
  }
  if (!proceed_after_preconditions(connection, request, validators_of(*target), std::nullopt)) return;
  if (equals_ignore_ascii_case(request.depth, "infinity")) {
    (void)dav_send_response(connection, "403 Forbidden", {{"Content-Type", "application/xml; charset=utf-8"}},
                            kFiniteDepthError);
    return;
  }
  StreamedAnswer answer(connection, request, "207 Multi-Status", {{"Content-Type", "application/xml; charset=utf-8"}});
  answer.body() = propfind_head();
  append_propfind_response(answer.body(), *target);
  // Clients do not depend on the order of the responses, so the folder is read as stored, in bounded memory.
  if (is_folder(*target) && request.depth != "0" &&
      !stream_children(connection, view, path, ChildOrder::Stored, answer, append_propfind_response)) {
    return;
  }
  answer.body() += propfind_tail();
  (void)answer.finish();
}

void answer_served(const Connection& connection, const ConnectionContext& context, const DavRequest& request) {
  if (request.method == "OPTIONS") {
    answer_options(connection);
    return;
  }
  const std::string path = request_path(request.target);
  const auto view = DavView::open(context.backend);
  if (!view) {
    answer_not_served(connection, view.error(), /*with_body=*/request.method != "HEAD");
    return;
  }
  if (request.method == "GET") answer_get(connection, *view, path, request);
  if (request.method == "HEAD") answer_head(connection, *view, path, request);
  if (request.method == "PROPFIND") answer_propfind(connection, *view, path, request);
}

}  // namespace

HostResult<void> dav_send_response(const Connection& connection, std::string_view status, const HeaderList& headers,
                                   std::string_view body, std::optional<uint64_t> content_length) {
  const std::string head =
      response_head(status, fmt::format("Content-Length: {}\r\n", content_length.value_or(body.size())), headers);
  TRY(connection.send_all(bytes_of(head)));
  if (!body.empty()) TRY(connection.send_all(bytes_of(body)));
  return {};
}

DrainLimits dav_handle_connection(const Connection& connection, const ConnectionContext& context) {
  LineReader reader(connection, std::chrono::steady_clock::now() + context.limits.head_deadline);
  auto head = read_request_head(reader);
  if (std::holds_alternative<NoRequest>(head)) return {};
  std::optional<Refusal> refusal;
  if (const auto* refused = std::get_if<Refusal>(&head)) refusal = *refused;
  const auto* request = std::get_if<DavRequest>(&head);
  if (request != nullptr) refusal = check_request(*request, context.require_auth, context.credentials);

  if (refusal) {
    HeaderList headers;
    if (refusal->asks_for_credentials) headers.emplace_back("WWW-Authenticate", kAuthenticateValue);
    (void)dav_send_response(connection, refusal->status, headers, refusal->body);
    return refusal->ends_at_once ? DrainLimits{.wait = Milliseconds(0)} : DrainLimits{};
  }

  const std::string& method = request->method;
  if (method == "OPTIONS" || method == "GET" || method == "HEAD" || method == "PROPFIND") {
    answer_served(connection, context, *request);
  } else if (std::find(kWritingMethods.begin(), kWritingMethods.end(), method) != kWritingMethods.end()) {
    (void)dav_send_response(connection, "403 Forbidden", {}, kReadOnlyText);
  } else {
    (void)dav_send_response(connection, "405 Method Not Allowed", {{"Allow", kAllowedMethods}}, "Method Not Allowed");
  }
  return {};
}

}  // namespace brackwen
