/*
 * Drives are started through a `DriveRegistry` and asked over HTTP, and what comes back is
 * compared with what a WebDAV client relies on: status, headers, body and whether the answer
 * arrived whole. A test builds its content first, as a volume image in memory or as a temporary
 * host folder, then starts a drive on it and sends requests to the port the start returned. Plain
 * requests go through `ask`; those that need exact bytes on the wire go through `RawClient` and
 * `parse_answer`. The `DavAnswers` tests share one sample container through their fixture, while
 * the others build the damage, links, names or permissions they are about. Expected values lean on
 * exact sizes, times and text, so a change to the sample content or to an answer's wording shows
 * up here.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "app/webdav/drive_registry.h"
#include "brackwen-base/encoding.h"
#include "core/disagreeing_images.h"
#include "dav_client.h"
#include "drives.h"
#include "support/host_files.h"

namespace brackwen::test {
namespace {

// Matches may overlap, since the search resumes one character after the last hit: "aa" is counted
// twice in "aaa". An empty `part` is found at each position and at the end, so it yields the
// text's length plus one.
size_t count_of(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

/// The header lines after the first, which must be the answer's date, as an origin server with a clock sends it.
std::vector<std::string> lines_after_date(const HttpAnswer& answer) {
  // A copy, so that the caller's answer keeps its date line.
  std::vector<std::string> lines = answer.header_lines;
  EXPECT_FALSE(lines.empty());
  // `EXPECT_FALSE` records a failure and carries on, so this return is what keeps `front()` from
  // being called on an empty vector.
  if (lines.empty()) return lines;
  // The date changes with the clock, so its frame alone is checked and the line is then dropped;
  // what remains can be compared exactly.
  EXPECT_TRUE(lines.front().starts_with("Date: ") && lines.front().ends_with(" GMT")) << lines.front();
  lines.erase(lines.begin());
  return lines;
}

// GoogleTest makes a new fixture object for each test, so registry, container and start result are
// not shared between tests.
class DavAnswers : public ::testing::Test {
 protected:
  // Starts a drive on the sample container and returns its port. The whole result stays in
  // `started_`, because the password test needs the token as well; a second call in one test would
  // replace it.
  uint16_t start(bool require_auth = false) {
    started_ = must(drives_.start_volume_drive(container_, 0, std::nullopt, 0, require_auth));
    return started_.info.port;
  }

  DriveRegistry drives_;
  std::shared_ptr<Container> container_ = sample_container();
  DriveStartResult started_;
};

TEST_F(DavAnswers, FilesAnswerWithTheirHeadAndRanges) {
  const uint16_t port = start();
  const HttpAnswer whole = ask(port, "GET", "/a%20b.txt");
  EXPECT_EQ(whole.status, "200 OK");
  // `at` throws when the header is absent, which ends the test as a failure. Names are looked up
  // in lower case, whatever their spelling on the wire.
  const std::string etag = whole.headers.at("etag");
  // Comparing the whole list pins the order and spelling of the header lines, and that no other
  // line is sent. A header added to file answers has to be added here too.
  EXPECT_EQ(
      lines_after_date(whole),
      (std::vector<std::string>{"Content-Type: text/plain; charset=utf-8", "Content-Length: 12", "Accept-Ranges: bytes",
                                "X-Content-Type-Options: nosniff", "X-Frame-Options: DENY",
                                "Referrer-Policy: no-referrer", "Connection: close", "Content-Security-Policy: sandbox",
                                "ETag: " + etag, "Last-Modified: Thu, 04 Mar 2021 05:06:07 GMT"}));
  // The tag ends in the size and the modification time, both in hexadecimal: c is 12 bytes, and
  // 60406abf is 1614834367 seconds, which is the 05:06:07 of the Last-Modified line above. The
  // nine digits after the dot are the fraction of the second.
  EXPECT_TRUE(etag.starts_with('"') && etag.ends_with("-c-60406abf.000000000\"")) << etag;
  EXPECT_EQ(whole.body, "hello world\n");

  // An open range runs to the last byte: from 6 in a 12-byte file that is 6 to 11, the six bytes
  // of "world" and its line feed. The tag must equal that of the whole file, or a client could not
  // join the parts.
  const HttpAnswer part = ask(port, "GET", "/a%20b.txt", {"Range: bytes=6-"});
  EXPECT_EQ(part.status, "206 Partial Content");
  EXPECT_EQ(part.headers.at("content-range"), "bytes 6-11/12");
  EXPECT_EQ(part.headers.at("etag"), etag);
  EXPECT_EQ(part.body, "world\n");

  // A compressed file of several chunks arrives whole and in the right order, also from an offset.
  const std::string prose = std::string(chars_of(Content::prose(700'000).bytes()));
  EXPECT_EQ(ask(port, "GET", "/Docs/squeezed.txt").body, prose);
  // Both ends of a byte range are included, so 300000-600000 is 300,001 bytes, one more than the
  // difference.
  EXPECT_EQ(ask(port, "GET", "/Docs/squeezed.txt", {"Range: bytes=300000-600000"}).body,
            prose.substr(300'000, 300'001));

  // An empty file is an ordinary 200 with a stated length of 0, not an error or an answer without
  // a length.
  const HttpAnswer empty = ask(port, "GET", "/empty.txt");
  EXPECT_EQ(empty.status, "200 OK");
  EXPECT_EQ(empty.headers.at("content-length"), "0");
  EXPECT_EQ(empty.body, "");

  // Range has a meaning for GET alone, so HEAD ignores it and states the full 300,000 bytes rather
  // than 2.
  const HttpAnswer head = ask(port, "HEAD", "/Docs/notes.md", {"Range: bytes=0-1"});
  EXPECT_EQ(head.status, "200 OK");
  EXPECT_EQ(head.headers.at("content-length"), "300000");
  // The raw lines are counted because a lookup by name cannot show that a header was sent twice,
  // and two lengths would make the answer ambiguous.
  EXPECT_EQ(std::count_if(head.header_lines.begin(), head.header_lines.end(),
                          [](const std::string& line) { return line.starts_with("Content-Length:"); }),
            1);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.headers.at("content-security-policy"), "sandbox");
  EXPECT_EQ(ask(port, "HEAD", "/a%20b.txt").headers.at("etag"), etag);
  // A folder has no bytes to validate, so it carries no entity tag; the condition tests further
  // down build on that.
  const HttpAnswer folder_head = ask(port, "HEAD", "/Docs");
  EXPECT_EQ(folder_head.headers.at("content-type"), "httpd/unix-directory");
  EXPECT_FALSE(folder_head.headers.contains("etag"));

  const HttpAnswer missing = ask(port, "GET", "/nothing");
  EXPECT_EQ(missing.status, "404 Not Found");
  EXPECT_EQ(missing.body, "Not Found");
  // The length is 0 here, not the 9 of the "Not Found" text that GET sends.
  const HttpAnswer missing_head = ask(port, "HEAD", "/nothing");
  EXPECT_EQ(missing_head.headers.at("content-length"), "0");
  EXPECT_EQ(missing_head.body, "");
}

// What RFC 9110 asks of ranges (14.2), If-Range (13.1.5) and If-None-Match (13.1.2), on a 12-byte file.
TEST_F(DavAnswers, RangesAndValidatorsAnswerAsTheRfcSays) {
  const uint16_t port = start();
  const std::string etag = ask(port, "HEAD", "/a%20b.txt").headers.at("etag");
  const std::string listing = ask(port, "PROPFIND", "/", {"Depth: 1"}).body;
  std::string escaped = etag;
  // The search goes on from the same position after each replacement. It ends because the inserted
  // `&quot;` holds no quote character itself.
  for (size_t at = 0; (at = escaped.find('"', at)) != std::string::npos;) escaped.replace(at, 1, "&quot;");
  // The listing must give the same tag as the file's own answer, escaped for XML, or a client
  // could not use one to validate the other.
  EXPECT_NE(listing.find("<D:getetag>" + escaped + "</D:getetag>"), std::string::npos) << listing;

  struct Case {
    std::string method;
    std::vector<std::string> headers;
    std::string status;
    std::string body;
    std::string content_range;  ///< "" for none
  };
  const std::string whole = "hello world\n";
  // Several ranges are answered only if they join into one. 0-1,3-4 leaves out byte 2, so the
  // whole file is sent; 0-1,2-4 touch and become 0-4, "hello"; in 6-,40- the second lies past the
  // end and is dropped. An If-Range that does not match removes the range before it is judged,
  // which is why 40- gives 200 there and not 416. If-None-Match is decided before Range.
  const Case cases[] = {
      {"GET", {"Range: bytes=12-"}, "416 Range Not Satisfiable", "Range Not Satisfiable", "bytes */12"},
      {"GET", {"Range: bytes=20-30"}, "416 Range Not Satisfiable", "Range Not Satisfiable", "bytes */12"},
      {"GET", {"Range: bytes=-0"}, "416 Range Not Satisfiable", "Range Not Satisfiable", "bytes */12"},
      {"GET", {"Range: bytes=0-1,3-4"}, "200 OK", whole, ""},
      {"GET", {"Range: bytes=0-1,2-4"}, "206 Partial Content", "hello", "bytes 0-4/12"},
      {"GET", {"Range: bytes=6-,40-"}, "206 Partial Content", "world\n", "bytes 6-11/12"},
      {"GET", {"Range: bytes=6-", "If-Range: " + etag}, "206 Partial Content", "world\n", "bytes 6-11/12"},
      {"GET", {"Range: bytes=6-", "If-Range: \"other\""}, "200 OK", whole, ""},
      {"GET", {"Range: bytes=6-", "If-Range: W/" + etag}, "200 OK", whole, ""},
      {"GET",
       {"Range: bytes=6-", "If-Range: Thu, 04 Mar 2021 05:06:07 GMT"},
       "206 Partial Content",
       "world\n",
       "bytes 6-11/12"},
      {"GET", {"Range: bytes=6-", "If-Range: Thu, 04 Mar 2021 05:06:08 GMT"}, "200 OK", whole, ""},
      {"GET", {"Range: bytes=40-", "If-Range: \"other\""}, "200 OK", whole, ""},
      {"GET", {"If-None-Match: " + etag}, "304 Not Modified", "", ""},
      {"GET", {"If-None-Match: \"a\", W/" + etag}, "304 Not Modified", "", ""},
      {"GET", {"If-None-Match: *", "Range: bytes=6-"}, "304 Not Modified", "", ""},
      {"GET", {"If-None-Match: \"other\""}, "200 OK", whole, ""},
      {"HEAD", {"If-None-Match: " + etag}, "304 Not Modified", "", ""},
      {"HEAD", {"Range: bytes=20-"}, "200 OK", "", ""},
  };
  for (const Case& c : cases) {
    const std::string label = c.method + " " + testing::PrintToString(c.headers);
    // The cases run in turn against the same drive and file, so an answer must not depend on the
    // requests before it.
    const HttpAnswer got = ask(port, c.method, "/a%20b.txt", c.headers);
    EXPECT_EQ(got.status, c.status) << label;
    EXPECT_EQ(got.body, c.body) << label;
    // An absent header reads as "", so the cases without a range also prove that no Content-Range
    // is sent.
    EXPECT_EQ(got.headers.contains("content-range") ? got.headers.at("content-range") : "", c.content_range) << label;
    // A 304 has no body, yet it states the tag and the length of 12 that a 200 would have had.
    if (c.status.starts_with("304")) {
      EXPECT_EQ(got.headers.at("etag"), etag) << label;
      EXPECT_EQ(got.headers.at("content-length"), "12") << label;
    }
  }
  // An empty file has no byte 0, so even a range that starts at the beginning cannot be met, and
  // the total after the slash is 0.
  const HttpAnswer empty = ask(port, "GET", "/empty.txt", {"Range: bytes=0-5"});
  EXPECT_EQ(empty.status, "416 Range Not Satisfiable");
  EXPECT_EQ(empty.headers.at("content-range"), "bytes */0");
}

/// `seconds` since 1970 as `strftime` writes it in UTC.
std::string utc_text(int64_t seconds, const char* format) {
  const time_t time = seconds;
  tm parts{};
  ::gmtime_r(&time, &parts);
  std::array<char, 64> text{};
  // `strftime` returns the number of characters it wrote without the closing zero, which is just
  // the length the string needs. If the text did not fit into the 64 characters it would return 0,
  // and the result would be empty.
  return std::string(text.data(), std::strftime(text.data(), text.size(), format, &parts));
}

// `strftime` takes the day and month names from the process locale, so these tests need the "C"
// locale, which a program starts with, to get the English names HTTP prescribes.
constexpr const char* kImfFixdate = "%a, %d %b %Y %H:%M:%S GMT";

// The conditional requests of RFC 9110 (13), evaluated in its order (13.2.2), on a host folder's files: one changed a
// minute ago, whose validators are strong, and one whose time is still to come, as after a change within this very
// second, whose date tells nothing and whose entity tag is weak.
TEST(DavConditions, EachValidatorAnswersAsRfc9110Says) {
  const TempFolder root;
  // The clock is read once, so that the times derived below keep their distances however long the
  // test runs.
  const int64_t now = ::time(nullptr);
  const int64_t settled_at = now - 60;
  // An hour ahead, so that the file cannot become settled while the test runs, even on a slow
  // machine.
  const int64_t fresh_at = now + 3'600;
  write_text(root / "settled.txt", "hello world\n");
  write_text(root / "fresh.txt", "hello world\n");
  write_text(root / "sub/inner.txt", "inner");
  // `UTIME_OMIT` leaves the access time alone. The half second checks that dates drop the
  // fraction: the Last-Modified line must equal `settled_at` in whole seconds.
  const timespec settled_times[2] = {{0, UTIME_OMIT}, {settled_at, 500'000'000}};
  const timespec fresh_times[2] = {{0, UTIME_OMIT}, {fresh_at, 250'000'000}};
  // The times are set after the files have been written, since a later write would put the
  // modification time back to now.
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "settled.txt").c_str(), settled_times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "fresh.txt").c_str(), fresh_times, 0), 0);
  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(root.path(), 0, "Data", 0, false)).info.port;

  const HttpAnswer settled = ask(port, "HEAD", "/settled.txt");
  const std::string etag = settled.headers.at("etag");
  const std::string modified = settled.headers.at("last-modified");
  // These are assertions, not expectations, because the whole table below is built from the tags
  // and dates and would mean nothing if one were of the wrong kind.
  ASSERT_FALSE(etag.starts_with("W/")) << etag;
  ASSERT_EQ(modified, utc_text(settled_at, kImfFixdate));
  // An hour to either side of the file's time is far enough for the whole-second dates to differ
  // clearly.
  const std::string earlier = utc_text(settled_at - 3'600, kImfFixdate);
  const std::string later = utc_text(settled_at + 3'600, kImfFixdate);
  const HttpAnswer fresh = ask(port, "HEAD", "/fresh.txt");
  const std::string weak = fresh.headers.at("etag");
  const std::string fresh_modified = fresh.headers.at("last-modified");
  // The time still to come makes the tag weak although the content is the same as in the settled
  // file.
  ASSERT_TRUE(weak.starts_with("W/")) << weak;

  struct Case {
    std::string method;
    std::string path;
    std::vector<std::string> headers;
    std::string status;
  };
  const std::string whole = "200 OK";
  const std::string part = "206 Partial Content";
  const std::string not_modified = "304 Not Modified";
  const std::string failed = "412 Precondition Failed";
  // If-Match compares strongly, so fresh.txt fails even against its own weak tag, while
  // If-None-Match compares weakly and accepts it. The date of fresh.txt proves nothing:
  // If-Unmodified-Since fails on it and If-Modified-Since sends the file. If-Range wants the exact
  // date, so a later one gives the whole file too, though If-Unmodified-Since accepts it.
  // `weak.substr(2)` cuts off the W/ to present the weak tag as a strong one, and that must not
  // earn a part either.
  const Case cases[] = {
      // If-Match: strong comparison, or "*".
      {"GET", "/settled.txt", {"If-Match: " + etag}, whole},
      {"GET", "/settled.txt", {"If-Match: \"other\", " + etag}, whole},
      {"GET", "/settled.txt", {"If-Match: *"}, whole},
      {"GET", "/settled.txt", {"If-Match: \"other\""}, failed},
      {"GET", "/settled.txt", {"If-Match: W/" + etag}, failed},
      {"GET", "/fresh.txt", {"If-Match: " + weak}, failed},
      {"GET", "/fresh.txt", {"If-Match: *"}, whole},
      {"HEAD", "/settled.txt", {"If-Match: \"other\""}, failed},
      // If-Unmodified-Since, which If-Match overrides; a date that does not read is ignored.
      {"GET", "/settled.txt", {"If-Unmodified-Since: " + modified}, whole},
      {"GET", "/settled.txt", {"If-Unmodified-Since: " + later}, whole},
      {"GET", "/settled.txt", {"If-Unmodified-Since: " + earlier}, failed},
      {"GET", "/settled.txt", {"If-Unmodified-Since: yesterday"}, whole},
      {"GET", "/settled.txt", {"If-Match: " + etag, "If-Unmodified-Since: " + earlier}, whole},
      {"GET", "/fresh.txt", {"If-Unmodified-Since: " + fresh_modified}, failed},
      // If-None-Match: weak comparison; 304 for GET and HEAD, 412 for any other method.
      {"GET", "/settled.txt", {"If-None-Match: " + etag}, not_modified},
      {"GET", "/settled.txt", {"If-None-Match: \"other\""}, whole},
      {"GET", "/fresh.txt", {"If-None-Match: " + weak}, not_modified},
      {"HEAD", "/settled.txt", {"If-None-Match: *"}, not_modified},
      {"PROPFIND", "/settled.txt", {"If-None-Match: " + etag}, failed},
      // If-Modified-Since in each of the three forms, which If-None-Match overrides.
      {"GET", "/settled.txt", {"If-Modified-Since: " + modified}, not_modified},
      {"GET",
       "/settled.txt",
       {"If-Modified-Since: " + utc_text(settled_at, "%A, %d-%b-%y %H:%M:%S GMT")},
       not_modified},
      {"GET", "/settled.txt", {"If-Modified-Since: " + utc_text(settled_at, "%a %b %e %H:%M:%S %Y")}, not_modified},
      {"GET", "/settled.txt", {"If-Modified-Since: " + later}, not_modified},
      {"GET", "/settled.txt", {"If-Modified-Since: " + earlier}, whole},
      {"GET", "/settled.txt", {"If-Modified-Since: not a date"}, whole},
      {"GET", "/settled.txt", {"If-None-Match: \"other\"", "If-Modified-Since: " + modified}, whole},
      {"GET", "/fresh.txt", {"If-Modified-Since: " + fresh_modified}, whole},
      {"HEAD", "/settled.txt", {"If-Modified-Since: " + modified}, not_modified},
      {"PROPFIND", "/settled.txt", {"If-Modified-Since: " + modified}, "207 Multi-Status"},
      // If-Range: a strong tag or the date of settled content, else the whole file.
      {"GET", "/settled.txt", {"Range: bytes=6-", "If-Range: " + etag}, part},
      {"GET", "/settled.txt", {"Range: bytes=6-", "If-Range: " + modified}, part},
      {"GET", "/settled.txt", {"Range: bytes=6-", "If-Range: " + earlier}, whole},
      {"GET", "/settled.txt", {"Range: bytes=6-", "If-Range: " + later}, whole},
      {"GET", "/fresh.txt", {"Range: bytes=6-", "If-Range: " + fresh_modified}, whole},
      {"GET", "/fresh.txt", {"Range: bytes=6-", "If-Range: " + weak.substr(2)}, whole},
      // The order: If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since, then If-Range.
      {"GET", "/settled.txt", {"If-Match: \"other\"", "If-None-Match: " + etag}, failed},
      {"GET", "/settled.txt", {"If-Unmodified-Since: " + earlier, "If-None-Match: " + etag}, failed},
      {"GET", "/settled.txt", {"Range: bytes=6-", "If-Range: " + etag, "If-Modified-Since: " + modified}, not_modified},
      {"GET", "/settled.txt", {"Range: bytes=40-", "If-Match: \"other\""}, failed},
      // A folder is there, and has no tag.
      {"GET", "/sub/", {"If-None-Match: *"}, not_modified},
      {"GET", "/sub/", {"If-Match: *"}, whole},
      {"GET", "/sub/", {"If-Match: \"other\""}, failed},
      {"PROPFIND", "/sub", {"If-None-Match: *"}, failed},
      {"PROPFIND", "/sub", {"If-Modified-Since: " + later}, "207 Multi-Status"},
      // Nothing there: no precondition changes the answer.
      {"GET", "/missing.txt", {"If-Match: *"}, "404 Not Found"},
  };
  for (const Case& c : cases) {
    const std::string label = c.method + " " + c.path + " " + testing::PrintToString(c.headers);
    const HttpAnswer got = ask(port, c.method, c.path, c.headers);
    EXPECT_EQ(got.status, c.status) << label;
    // A body is compared for a GET of an existing file; a folder answers 200 with a page, whose
    // text is not at issue here.
    const bool file_body = c.method == "GET" && c.path.ends_with(".txt") && c.path != "/missing.txt";
    if (c.status == whole && file_body) {
      EXPECT_EQ(got.body, "hello world\n") << label;
    }
    if (c.status == part) {
      EXPECT_EQ(got.body, "world\n") << label;
    }
    if (c.status == not_modified) {
      EXPECT_EQ(got.body, "") << label;
      if (c.path.ends_with(".txt")) {
        // The 304 repeats the tag in the form the file has now, weak for fresh.txt and strong for
        // the other.
        EXPECT_EQ(got.headers.at("etag"), c.path == "/fresh.txt" ? weak : etag) << label;
        EXPECT_EQ(got.headers.at("content-length"), "12") << label;
      } else {
        // A folder's page has no length known beforehand from a file's size, so its 304 states
        // none.
        EXPECT_FALSE(got.headers.contains("content-length")) << label;
      }
    }
    if (c.status == failed) {
      // The refusal explains itself in the body, except for HEAD, whose answers have none.
      EXPECT_EQ(got.body, c.method == "HEAD" ? "" : "Precondition Failed") << label;
    }
  }
}

TEST_F(DavAnswers, PropfindListsOneLevelUnlessDepthIsZeroAndRefusesTheWholeTree) {
  const uint16_t port = start();
  // Without a Depth header the answer is one level, the same as for Depth: 1.
  const HttpAnswer listed = ask(port, "PROPFIND", "/Docs");
  EXPECT_EQ(listed.status, "207 Multi-Status");
  EXPECT_EQ(listed.headers.at("content-type"), "application/xml; charset=utf-8");
  // The folder itself comes first in the count, then its three children: Empty, notes.md and
  // squeezed.txt.
  EXPECT_EQ(count_of(listed.body, "<D:response>"), 4U);
  EXPECT_NE(listed.body.find("<D:href>/Docs/</D:href>"), std::string::npos);
  EXPECT_NE(listed.body.find("<D:href>/Docs/Empty/</D:href>"), std::string::npos);
  // The length is 700000, the size after decompression, since that is what a GET delivers.
  EXPECT_NE(listed.body.find("<D:href>/Docs/squeezed.txt</D:href><D:propstat><D:prop><D:displayname>squeezed.txt"
                             "</D:displayname><D:resourcetype></D:resourcetype><D:getcontentlength>700000<"),
            std::string::npos);
  // An infinite depth is refused by the header alone, so a file gets the same 403 as a folder
  // although it has nothing beneath it.
  for (const char* target : {"/Docs", "/a%20b.txt"}) {
    const HttpAnswer whole_tree = ask(port, "PROPFIND", target, {"Depth: Infinity"});
    EXPECT_EQ(whole_tree.status, "403 Forbidden") << target;
    EXPECT_EQ(whole_tree.body,
              R"(<?xml version="1.0" encoding="utf-8"?><D:error xmlns:D="DAV:"><D:propfind-finite-depth/></D:error>)");
  }
  EXPECT_EQ(count_of(ask(port, "PROPFIND", "/Docs", {"Depth: 0"}).body, "<D:response>"), 1U);
  // A file has no children, so Depth: 1 adds nothing to its own entry.
  EXPECT_EQ(count_of(ask(port, "PROPFIND", "/Docs/notes.md", {"Depth: 1"}).body, "<D:response>"), 1U);
  const std::string root = ask(port, "PROPFIND", "/", {"Depth: 0"}).body;
  // The root has no name in its path, so the volume's name is shown for it.
  EXPECT_NE(root.find("<D:href>/</D:href><D:propstat><D:prop><D:displayname>Macintosh HD<"), std::string::npos);
  EXPECT_EQ(ask(port, "PROPFIND", "/nothing").status, "404 Not Found");
}

TEST_F(DavAnswers, FolderPagesListTheChildren) {
  const uint16_t port = start();
  const HttpAnswer page = ask(port, "GET", "/Docs/");
  EXPECT_EQ(page.headers.at("content-type"), "text/html; charset=utf-8");
  // The page brings its own inline style and nothing else, and its policy allows just that. Files
  // get `sandbox` instead, since their content is not the drive's own.
  EXPECT_EQ(page.headers.at("content-security-policy"), "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_NE(page.body.find("<a href='/Docs/Empty/'>Empty</a></td><td>Directory</td><td>0</td>"), std::string::npos);
  EXPECT_NE(page.body.find("Parent"), std::string::npos);
  // The root page offers no way up, as there is nothing above it to serve.
  EXPECT_EQ(ask(port, "GET", "/").body.find("Parent"), std::string::npos);
  // OPTIONS describes the drive rather than an entry. "DAV: 1" announces the class without locks,
  // which fits the Allow line: it names reading methods and no LOCK.
  EXPECT_EQ(
      lines_after_date(ask(port, "OPTIONS", "/anything")),
      (std::vector<std::string>{"Content-Length: 0", "X-Content-Type-Options: nosniff", "X-Frame-Options: DENY",
                                "Referrer-Policy: no-referrer", "Connection: close", "Content-Security-Policy: sandbox",
                                "DAV: 1", "Allow: OPTIONS, PROPFIND, GET, HEAD", "MS-Author-Via: DAV"}));
}

TEST_F(DavAnswers, RequestsThatWouldWriteOrComeFromElsewhereAreRefused) {
  const uint16_t port = start();
  const std::string read_only = "Brackwen Virtual Drive is mounted read-only to protect APFS container integrity.";
  struct Case {
    std::string method;
    std::vector<std::string> headers;
    std::string status;
    std::string body;
  };
  const Case cases[] = {
      {"PUT", {}, "403 Forbidden", read_only},
      {"LOCK", {}, "403 Forbidden", read_only},
      {"proppatch", {}, "403 Forbidden", read_only},
      {"UNLOCK", {}, "405 Method Not Allowed", "Method Not Allowed"},
      {"POST", {}, "405 Method Not Allowed", "Method Not Allowed"},
      {"get", {}, "200 OK", "hello world\n"},
      {"GET", {"Host: LOCALHOST:1"}, "200 OK", "hello world\n"},
      {"GET", {"Host: 127.0.0.2"}, "403 Forbidden", "Invalid Host header"},
      {"GET", {"Host: [::1]x"}, "403 Forbidden", "Invalid Host header"},
      {"GET", {"Origin: null"}, "200 OK", "hello world\n"},
      {"GET", {"Origin: HTTP://127.0.0.1:8080/x"}, "200 OK", "hello world\n"},
      {"GET", {"Origin: file://"}, "403 Forbidden", "Cross-origin access denied"},
      {"OPTIONS", {"Origin: http://evil.example"}, "403 Forbidden", "Cross-origin access denied"},
  };
  for (const Case& c : cases) {
    const RawClient client(port);
    std::string request = c.method + " /a%20b.txt HTTP/1.1\r\n";
    // The default Host line is added only when the case brings none. With both, the request would
    // be refused for naming two hosts, and the Host cases would fail for the wrong reason.
    const bool names_host =
        std::any_of(c.headers.begin(), c.headers.end(), [](const auto& h) { return h.starts_with("Host: "); });
    if (!names_host) request += "Host: 127.0.0.1\r\n";
    for (const std::string& header : c.headers) request += header + "\r\n";
    client.send(request + "\r\n");
    // `receive_all` reads to the end of the connection, which comes because the drive closes it
    // after one answer.
    const HttpAnswer answer = parse_answer(client.receive_all());
    EXPECT_EQ(answer.status, c.status) << c.method << " " << testing::PrintToString(c.headers);
    EXPECT_EQ(answer.body, c.body) << c.method;
    if (c.status.starts_with("405")) {
      // HTTP requires a 405 to say which methods are allowed; the fallback to "" turns a missing
      // header into a failed comparison instead of an exception.
      EXPECT_EQ(answer.headers.contains("allow") ? answer.headers.at("allow") : "", "OPTIONS, PROPFIND, GET, HEAD");
    }
  }
}

TEST_F(DavAnswers, RequestHeadsAreBounded) {
  const uint16_t port = start();
  // A connection of its own for each request, since the drive closes it after answering.
  const auto answer_to = [&](const std::string& bytes) {
    const RawClient client(port);
    client.send(bytes);
    return parse_answer(client.receive_all());
  };
  const auto line_of = [](size_t length) {  // "GET /xxx HTTP/1.1\r\n", line feed included
    // 16 is what surrounds the filler: 5 characters of "GET /", 9 of " HTTP/1.1" and 2 for the
    // line end. For 8192 that makes 8,176 times x. A `length` under 16 would wrap around, as
    // `size_t` has no negative values.
    return "GET /" + std::string(length - 16, 'x') + " HTTP/1.1\r\n";
  };
  // The longest request line allowed is 8,192 bytes with its line end. The 404 shows that this one
  // was read and its path looked up, whereas one byte more is refused before that.
  EXPECT_EQ(answer_to(line_of(8192) + "Host: 127.0.0.1\r\n\r\n").status, "404 Not Found");
  EXPECT_EQ(answer_to(line_of(8193) + "Host: 127.0.0.1\r\n\r\n").body, "Header line too large");

  std::string headers = "Host: 127.0.0.1\r\n";
  // Counting from 1 gives 63 fillers, which with the Host line make 64 headers, the most that are
  // accepted. "One-More" is the 65th.
  for (int i = 1; i < 64; ++i) headers += "X-Filler-" + std::to_string(i) + ": y\r\n";
  EXPECT_EQ(answer_to("GET /a%20b.txt HTTP/1.1\r\n" + headers + "\r\n").body, "hello world\n");
  EXPECT_EQ(answer_to("GET /a%20b.txt HTTP/1.1\r\n" + headers + "One-More: y\r\n\r\n").body, "Too many headers");
  // A header line has its own message, distinct from that for the request line. The request names
  // no host either, so the length is judged before the missing Host is.
  EXPECT_EQ(answer_to("GET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'y') + "\r\n\r\n").body, "Header too large");

  // Not a request: no answer at all.
  EXPECT_EQ(answer_to("GET\r\n\r\n").status, "");
}

// Two hosts, or none past HTTP/1.0, leave it open which site the request is for.
TEST_F(DavAnswers, ARequestNamesItsHostOnce) {
  const uint16_t port = start();
  // A repeated Host is refused even when both lines agree, and header names are compared without
  // regard to case, so "host" and "HOST" count as repeats. HTTP/1.0 may leave the line out, but
  // may not send it twice.
  const std::pair<const char*, const char*> cases[] = {
      {"GET /a%20b.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200 OK"},
      {"GET /a%20b.txt HTTP/1.0\r\n\r\n", "200 OK"},
      {"GET /a%20b.txt HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nhost: evil.example\r\n\r\n", "400 Bad Request"},
      {"OPTIONS / HTTP/1.0\r\nHost: localhost\r\nHOST: localhost\r\n\r\n", "400 Bad Request"},
  };
  for (const auto& [request, status] : cases) {
    const RawClient client(port);
    client.send(request);
    EXPECT_EQ(parse_answer(client.receive_all()).status, status) << request;
  }
}

// A target in absolute form names the host in place of the Host line (RFC 9112, 3.2.2); a body whose length could be
// read two ways is how one request is smuggled inside another (6.3).
TEST_F(DavAnswers, TheTargetAndTheBodysLengthReadOneWayOnly) {
  const uint16_t port = start();
  const std::string host = "Host: 127.0.0.1\r\n";
  const std::string absolute = fmt::format("http://127.0.0.1:{}/a%20b.txt", port);
  // An absolute target decides over the Host line, so a foreign Host passes beside a local target
  // and a local Host does not rescue a foreign target; HTTP/1.1 needs the line all the same. A
  // name before an @ is refused. Equal repeated lengths count as one, different ones do not, and
  // twenty nines exceed the largest 64-bit number, 18446744073709551615. Chunked must be the last
  // coding, and together with a Content-Length it is refused in either order.
  const std::pair<std::string, std::string> cases[] = {
      {"GET " + absolute + " HTTP/1.1\r\n" + host, "200 OK"},
      {"GET HTTP://LOCALHOST/a%20b.txt?x=1 HTTP/1.1\r\nHost: elsewhere.example\r\n", "200 OK"},
      {"GET https://[::1]:1/a%20b.txt HTTP/1.1\r\n" + host, "200 OK"},
      {"GET http://127.0.0.1 HTTP/1.1\r\n" + host, "200 OK"},
      {"OPTIONS * HTTP/1.1\r\n" + host, "200 OK"},
      {"GET http://evil.example/a%20b.txt HTTP/1.1\r\n" + host, "403 Forbidden"},
      {"GET http://evil.example@127.0.0.1/a%20b.txt HTTP/1.1\r\n" + host, "400 Bad Request"},
      {"GET http:///a%20b.txt HTTP/1.1\r\n" + host, "400 Bad Request"},
      {"GET ftp://127.0.0.1/a%20b.txt HTTP/1.1\r\n" + host, "400 Bad Request"},
      {"GET a%20b.txt HTTP/1.1\r\n" + host, "400 Bad Request"},
      {"GET " + absolute + " HTTP/1.1\r\n", "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: 0\r\n", "200 OK"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "200 OK"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: 5, 5\r\n\r\nhello", "200 OK"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
       "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: 5, 6\r\n\r\nhello!", "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: +5\r\n\r\nhello", "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: five\r\n", "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999\r\n", "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n", "200 OK"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, Chunked\r\n\r\n0\r\n", "200 OK"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n", "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n",
       "400 Bad Request"},
      {"GET /a%20b.txt HTTP/1.1\r\n" + host + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n",
       "400 Bad Request"},
  };
  for (const auto& [request, status] : cases) {
    const RawClient client(port);
    // A head that ends in a body already holds its blank line.
    client.send(request.find("\r\n\r\n") == std::string::npos ? request + "\r\n" : request);
    const HttpAnswer answer = parse_answer(client.receive_all());
    EXPECT_EQ(answer.status, status) << request;
    if (status == "200 OK" && request.find("a%20b.txt") != std::string::npos && !request.starts_with("OPTIONS")) {
      EXPECT_EQ(answer.body, "hello world\n") << request;
    }
  }
}

TEST_F(DavAnswers, EveryMethodNeedsThePasswordWhenTheDriveAsksForIt) {
  const uint16_t port = start(/*require_auth=*/true);
  // The credentials are the user name and the token from the start result, joined by a colon and
  // encoded as Basic authentication prescribes.
  const std::string good = base64_encode(bytes_of("brackwen:" + started_.token));
  const std::string wrong = base64_encode(bytes_of("brackwen:" + std::string(32, '0')));
  for (const std::vector<std::string>& headers : std::vector<std::vector<std::string>>{
           {}, {"Authorization: basic " + good}, {"Authorization: Basic " + wrong}, {"Authorization: Basic"}}) {
    // OPTIONS is among them, so the password is asked for before the method is looked at, and even
    // the list of methods stays hidden without it.
    for (const char* method : {"OPTIONS", "GET", "PROPFIND"}) {
      const HttpAnswer answer = ask(port, method, "/a%20b.txt", headers);
      EXPECT_EQ(answer.status, "401 Unauthorized") << method << testing::PrintToString(headers);
      // The challenge is what makes a client ask its user for a password, so it must come with
      // each 401.
      EXPECT_EQ(answer.headers.at("www-authenticate"), "Basic realm=\"Brackwen Virtual Drive\"");
      EXPECT_EQ(answer.body, "Authentication required");
    }
  }
  EXPECT_EQ(ask(port, "GET", "/a%20b.txt", {"Authorization: Basic " + good}).body, "hello world\n");
  // Spaces around the credentials are not part of them and do no harm.
  EXPECT_EQ(ask(port, "GET", "/a%20b.txt", {"Authorization: Basic    " + good + "  "}).body, "hello world\n");
}

TEST(DavFiles, ACompressedFileIsDecodedOncePerRequest) {
  ImageBuilder builder;
  builder.volume("Data").compressed_file("/packed.txt", Content::prose(2'000'000), Compression::kLzvnFork);
  // The test keeps its own pointer to the source, because it reads the counter of disk reads while
  // the drive is using it.
  const auto disk = std::make_shared<MemorySource>(builder.build().bytes);
  DriveRegistry drives;
  const uint16_t port =
      must(drives.start_volume_drive(must(Container::open(disk)), 0, std::nullopt, 0, false)).info.port;
  // Returns how many reads one request caused, as the difference of the counter before and after.
  // The size check makes sure that the request really delivered its bytes, since a failed one
  // would look cheap.
  const auto reads_of = [&](const std::vector<std::string>& headers) {
    const size_t before = disk->reads;
    const HttpAnswer answer = ask(port, "GET", "/packed.txt", headers);
    EXPECT_EQ(answer.body.size(), headers.empty() ? 2'000'000U : 1U);
    return disk->reads - before;
  };
  // One byte gives the yardstick and so must be measured first; reading the whole file may cost
  // less than twice as much.
  const size_t one_byte = reads_of({"Range: bytes=0-0"});
  // The whole file passes in eight chunks; decoding it for each would read the disk eight times over.
  EXPECT_LT(reads_of({}), one_byte * 2);
}

TEST(DavNames, ANameThatXmlCannotCarryStillListsAndItsHrefStaysExact) {
  ImageBuilder builder;
  // XML 1.0 cannot hold the control character 07 even as a character reference, while <, & and >
  // merely need escaping. The two names test those two cases.
  builder.volume("Odd").file("/bell\x07.txt", "ding").file("/<x&y>", "markup");
  const auto container = must(Container::open(std::make_shared<MemorySource>(builder.build().bytes)));
  DriveRegistry drives;
  const uint16_t port = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info.port;
  const std::string listing = ask(port, "PROPFIND", "/").body;
  // The href keeps the true byte as %07, which leads back to the file, while the shown name has
  // U+FFFD in its place.
  EXPECT_NE(listing.find("<D:href>/bell%07.txt</D:href><D:propstat><D:prop><D:displayname>bell\uFFFD.txt<"),
            std::string::npos);
  EXPECT_NE(listing.find("<D:displayname>&lt;x&amp;y&gt;</D:displayname>"), std::string::npos);
  EXPECT_EQ(ask(port, "GET", "/bell%07.txt").body, "ding");
  // The page escapes twice over: percent signs for the address in the href, HTML entities for the
  // visible name.
  EXPECT_NE(ask(port, "GET", "/").body.find("<a href='/%3Cx%26y%3E'>&lt;x&amp;y&gt;</a>"), std::string::npos);
}

// "café" stored composed, asked for decomposed, by a client or by a link: found on a volume that hashes names, not on
// one that compares bytes; listed as stored either way.
TEST(DavNames, AnotherUnicodeFormFindsTheNameWhereTheVolumeComparesThatWay) {
  // Pairs a rule for comparing names with whether the other Unicode form must be found under it.
  for (const auto& [rules, found] :
       {std::pair(NameRules::kCaseSensitive, true), std::pair(NameRules::kCaseInsensitive, true),
        std::pair(NameRules::kCaseSensitiveOrdered, false)}) {
    SCOPED_TRACE(static_cast<int>(rules));
    ImageBuilder builder;
    // The folder and file are stored with single characters for é and ü, while the link's target
    // spells them as a letter and a combining mark. Following the link therefore goes through the
    // same comparison as a request does.
    builder.volume("Forms", {.names = rules})
        .file("/caf\u00e9/men\u00fc.txt", "menu")
        .symlink("/link", "cafe\u0301/menu\u0308.txt");
    DriveRegistry drives;
    const uint16_t port =
        must(drives.start_volume_drive(must(Container::open(std::make_shared<MemorySource>(builder.build().bytes))), 0,
                                       std::nullopt, 0, false))
            .info.port;
    // The letter e followed by U+0301, whose UTF-8 bytes are CC 81, and u followed by U+0308, CC
    // 88.
    const std::string decomposed = "/cafe%CC%81/menu%CC%88.txt";
    // The exact stored bytes are found under all three rules, so a 404 below is due to the
    // spelling alone.
    EXPECT_EQ(ask(port, "GET", "/caf%C3%A9/men%C3%BC.txt").body, "menu");
    for (const std::string& path : {decomposed, std::string("/link")}) {
      const HttpAnswer got = ask(port, "GET", path);
      EXPECT_EQ(got.status, found ? "200 OK" : "404 Not Found") << path;
      if (found) {
        EXPECT_EQ(got.body, "menu") << path;
      }
    }
    const HttpAnswer listed = ask(port, "PROPFIND", "/cafe%CC%81/");
    EXPECT_EQ(listed.status, found ? "207 Multi-Status" : "404 Not Found");
    if (found) {
      // Asked for in one form, the folder still lists its child in the form that is stored.
      EXPECT_NE(listed.body.find("<D:displayname>men\u00fc.txt</D:displayname>"), std::string::npos) << listed.body;
    }
  }
}

TEST(DavFolderPages, ListEveryChildOnceSortedWhileTheFolderIsSmall) {
  // The sizes lie on either side of the 10,000 below which the order is checked as well; above it
  // just completeness counts.
  for (const size_t files : {size_t{40}, size_t{10'500}}) {
    SCOPED_TRACE(files);
    ImageBuilder builder;
    VolumeBuilder& volume = builder.volume("Pages");
    // Neither 40 nor 10,500 shares a factor with the prime 7919, so the remainders hit each number
    // once, but not in ascending order. With 40 files the names begin f00000, f00039, f00038, and
    // a sorted page cannot come from the order of creation.
    for (size_t i = 0; i < files; ++i) volume.file(fmt::format("/many/f{:05}", (i * 7919) % files), "x");
    // By name this would come last, so finding it first proves that folders are put before files.
    volume.folder("/many/zz-folder");
    DriveRegistry drives;
    const uint16_t port =
        must(drives.start_volume_drive(must(Container::open(std::make_shared<MemorySource>(builder.build().bytes))), 0,
                                       std::nullopt, 0, false))
            .info.port;
    const HttpAnswer page = ask(port, "GET", "/many/");
    // An answer cut short would have names missing for another reason, so the test stops here in
    // that case.
    ASSERT_TRUE(page.whole);
    std::vector<std::string> names;
    // Collects the visible text of each link into this folder, from the > that ends the opening
    // tag to the next <. The link to the parent has another address and is not caught.
    for (size_t at = page.body.find("<a href='/many/"); at != std::string::npos;
         at = page.body.find("<a href='/many/", at + 1)) {
      const size_t start = page.body.find('>', at) + 1;
      names.push_back(page.body.substr(start, page.body.find('<', start) - start));
    }
    EXPECT_EQ(names.size(), files + 1);
    // The count alone would miss one name lost and another doubled; the set's size rules that out.
    // The one extra is the subfolder.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), files + 1);
    // A small folder reads as a listing does: folders first, then by name.
    if (files < 10'000) {
      EXPECT_EQ(names.front(), "zz-folder");
      // The comparison starts after the folder, whose name would break the order of the files.
      EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));
    }
  }
}

TEST(DavLinks, ALinkIsServedAsTheFileItLeadsToOrNotAtAll) {
  ImageBuilder builder;
  // Targets are resolved from the folder the link is in: "../real.txt" in /docs/sub is
  // /docs/real.txt, and "./docs/sub/.././real.txt" comes to the same file. "/above" climbs past
  // the root and is refused, not held at the root, where it would have found the file.
  builder.volume("Links")
      .file("/docs/real.txt", "real")
      .file("/docs/sub/deep.txt", "deeper")
      .symlink("/docs/near", "real.txt")
      .symlink("/down", "docs/sub/deep.txt")
      .symlink("/docs/sub/back", "../real.txt")
      .symlink("/chain", "docs/near")
      .symlink("/winding", "./docs/sub/.././real.txt")
      .symlink("/absolute", "/docs/real.txt")
      .symlink("/above", "../docs/real.txt")
      .symlink("/dangling", "docs/missing.txt")
      .symlink("/to-folder", "docs")
      .symlink("/through-a-file", "docs/real.txt/x")
      .symlink("/loop-a", "loop-b")
      .symlink("/loop-b", "loop-a");
  DriveRegistry drives;
  const uint16_t port =
      must(drives.start_volume_drive(must(Container::open(std::make_shared<MemorySource>(builder.build().bytes))), 0,
                                     std::nullopt, 0, false))
          .info.port;

  const std::pair<const char*, const char*> served[] = {{"/docs/near", "real"},
                                                        {"/down", "deeper"},
                                                        {"/docs/sub/back", "real"},
                                                        {"/chain", "real"},
                                                        {"/winding", "real"}};
  // Both root listings are fetched once and used for the links that must be in them and for those
  // that must not.
  const std::string root_listing = ask(port, "PROPFIND", "/").body;
  const std::string root_page = ask(port, "GET", "/").body;
  for (const auto& [path, content] : served) {
    const HttpAnswer got = ask(port, "GET", path);
    EXPECT_EQ(got.status, "200 OK") << path;
    EXPECT_EQ(got.body, content) << path;
    // The length is that of the file at the end. For "/down" it is the 6 of "deeper", not the 17
    // characters of the link's own text; a client that copied with the wrong one would cut the
    // file or wait for more.
    EXPECT_EQ(ask(port, "HEAD", path).headers.at("content-length"), std::to_string(std::strlen(content))) << path;
    const std::string listing = ask(port, "PROPFIND", path, {"Depth: 0"}).body;
    EXPECT_NE(listing.find(fmt::format("<D:getcontentlength>{}<", std::strlen(content))), std::string::npos) << path;
  }
  EXPECT_NE(root_listing.find("<D:href>/chain</D:href>"), std::string::npos);
  EXPECT_NE(root_page.find("<a href='/down'>down</a></td><td>File</td><td>6</td>"), std::string::npos);

  // Links to a folder are not followed, not even as a step on the way to a file. The loop has to
  // end in the same 404 as a missing target.
  for (const char* path :
       {"/absolute", "/above", "/dangling", "/to-folder", "/to-folder/real.txt", "/through-a-file", "/loop-a"}) {
    EXPECT_EQ(ask(port, "GET", path).status, "404 Not Found") << path;
    // GET, PROPFIND and the parent's listings must agree, or a client would be shown an entry it
    // cannot fetch.
    EXPECT_EQ(ask(port, "PROPFIND", path).status, "404 Not Found") << path;
    const std::string href = fmt::format("href>{}<", path);
    EXPECT_EQ(root_listing.find(href), std::string::npos) << path;
    EXPECT_EQ(root_page.find(fmt::format("href='{}'", path)), std::string::npos) << path;
  }
}

// A copying client takes a folder for whole when its answer ends well: one that lacks a child that could not be read
// must end with an error status, or, once it has begun to stream, without its end.
TEST(DavDamage, AFolderWithAnUnreadableChildFailsVisiblyWhateverItsSize) {
  // With 40 files the answer is still held back when the damage is met, so an error status is
  // possible; with 3,000 the head has gone out by then.
  for (const size_t files : {size_t{40}, size_t{3'000}}) {
    SCOPED_TRACE(files);
    const DamagedVolume damaged = damaged_volume(files, /*link_to_lost=*/true);
    DriveRegistry drives;
    const uint16_t port = must(drives.start_volume_drive(damaged.container, 0, std::nullopt, 0, false)).info.port;

    const HttpAnswer listed = ask(port, "PROPFIND", "/d", {"Depth: 1"});
    if (files < 100) {
      EXPECT_EQ(listed.status, "500 Internal Server Error");
      EXPECT_THAT(listed.body, testing::StartsWith("The volume is damaged here: "));
      EXPECT_EQ(listed.headers.at("content-type"), "text/plain; charset=utf-8");
    } else {
      // The children read before the damage have gone out already.
      EXPECT_EQ(listed.status, "207 Multi-Status");
      // A status once sent cannot be taken back, so the missing end is the only sign of failure
      // left to the client.
      EXPECT_FALSE(listed.whole);
      EXPECT_GT(count_of(listed.body, "<D:response>"), 1'000U);
    }
    for (const char* folder : {"/d/", "/links/"}) {
      const HttpAnswer page = ask(port, "GET", folder);
      // Either form of failure will do for the pages, as it depends on how much had been sent. The
      // closing tag must be absent in both.
      EXPECT_TRUE(page.status == "500 Internal Server Error" || !page.whole) << folder << " " << page.status;
      EXPECT_EQ(page.body.find("</html>"), std::string::npos) << folder;
    }
    // This folder can be read itself, but holds a link whose target is lost, and leaving that out
    // in silence would pass for a complete listing.
    EXPECT_EQ(ask(port, "PROPFIND", "/links").status, "500 Internal Server Error");

    // An entry that cannot be read is not missing, and a link that cannot be followed for damage is not left out.
    for (const std::string& path :
         {"/d/" + damaged.lost.front(), "/d/" + damaged.lost.back(), std::string("/links/to-lost")}) {
      // A 404 would tell a client that the entry is gone, and one that keeps a copy might delete
      // its own; a 500 says that the answer is unknown.
      EXPECT_EQ(ask(port, "PROPFIND", path, {"Depth: 0"}).status, "500 Internal Server Error") << path;
      EXPECT_EQ(ask(port, "GET", path).status, "500 Internal Server Error") << path;
      EXPECT_EQ(ask(port, "HEAD", path).status, "500 Internal Server Error") << path;
    }
    // What the damage does not reach is served as ever.
    const HttpAnswer root = ask(port, "PROPFIND", "/", {"Depth: 1"});
    EXPECT_EQ(root.status, "207 Multi-Status");
    EXPECT_NE(root.body.find("<D:href>/links/</D:href>"), std::string::npos);
    EXPECT_EQ(ask(port, "GET", "/kept.txt").body, "kept");
    // A name that was never there is still a 404, even in the damaged folder, so damage nearby
    // does not turn each miss into an error.
    EXPECT_EQ(ask(port, "GET", "/d/missing").status, "404 Not Found");
  }
}

// A file whose records disagree with what they name is not served as data, nor are zeros that the volume does not
// vouch for, which a client could not tell from the file's: the answer fails, saying why. Its folder still lists it,
// with its size as stored, unless the folder itself is what cannot be read.
TEST(DavDamage, AFileWhoseRecordsDisagreeIsNotServedAsData) {
  // Each image carries its own expectation: `what` labels it, `outcome` says how far the
  // disagreement reaches, and `word` is text that the error must contain.
  for (const DisagreeingImage& c : disagreeing_images()) {
    SCOPED_TRACE(c.what);
    const auto container = must(Container::open(std::make_shared<MemorySource>(c.build().bytes)));
    DriveRegistry drives;
    const uint16_t port = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info.port;

    const HttpAnswer got = ask(port, "GET", "/d/f");
    // The drive serves no attribute: the file's own bytes are sound.
    if (c.outcome == Outcome::kAttributeWarned) {
      EXPECT_EQ(got.status, "200 OK");
      EXPECT_EQ(got.body, c.delivered);
    } else {
      EXPECT_EQ(got.status, "500 Internal Server Error");
      EXPECT_THAT(got.body, testing::HasSubstr(std::string(c.word)));
    }
    const HttpAnswer listed = ask(port, "PROPFIND", "/d", {"Depth: 1"});
    if (c.outcome == Outcome::kFolderUnreadable) {
      EXPECT_EQ(listed.status, "500 Internal Server Error");
      // The error names the folder, since that is what cannot be read. There is no listing to look
      // at then, so the loop goes on to the next image.
      EXPECT_THAT(listed.body, testing::HasSubstr("'/d'"));
      continue;
    }
    EXPECT_EQ(listed.status, "207 Multi-Status");
    EXPECT_NE(listed.body.find("<D:href>/d/f</D:href>"), std::string::npos);
    if (c.outcome == Outcome::kElsewhere) {
      // The stored size is shown although the content is refused: a listing describes the record
      // and does not read the data.
      EXPECT_NE(listed.body.find("<D:getcontentlength>5000</D:getcontentlength>"), std::string::npos);
    }
    // Another file in the same folder is served as usual, so one bad record does not spoil its
    // neighbours.
    EXPECT_EQ(ask(port, "GET", "/d/n0").body, "neighbour 0");
  }
}

// Data blocks carry no checksum: a read that fails once the head has gone out leaves the body short of its length,
// and the client can tell; it never gets bytes that were not read.
TEST(DavDamage, AFileThatFailsToReadMidwayEndsShortOfItsLength) {
  const Content content = Content::noise(3'000'000, 7);
  ImageBuilder builder;
  VolumeBuilder& volume = builder.volume("Data");
  volume.file("/big.bin", content);
  const Image image = builder.build();
  const std::vector<ExtentLayout>& extents = image.layout.volumes[0].extents.at(volume.inode_of("/big.bin"));
  // With a single extent the file's bytes lie in one run on the disk, so an offset in the file can
  // be added to the start of the extent. Several extents would need a search for the right one.
  ASSERT_EQ(extents.size(), 1U);
  const auto disk = std::make_shared<MemorySource>(image.bytes);
  constexpr uint64_t kBadOffset = 2'000'000;
  // If the extent began at block 100 with blocks of 4,096 bytes, the failing byte would be 409,600
  // + 2,000,000 = 2,409,600.
  disk->bad_byte = extents[0].block * image.layout.block_size + kBadOffset;
  DriveRegistry drives;
  const uint16_t port =
      must(drives.start_volume_drive(must(Container::open(disk)), 0, std::nullopt, 0, false)).info.port;

  const std::string bytes(chars_of(content.bytes()));
  // Once from the beginning and once from an offset, both ahead of the bad byte, so that some data
  // is sent before the read fails.
  for (const uint64_t first : {uint64_t{0}, uint64_t{1'000'000}}) {
    SCOPED_TRACE(first);
    const HttpAnswer got =
        ask(port, "GET", "/big.bin",
            first == 0 ? std::vector<std::string>{} : std::vector<std::string>{"Range: bytes=1000000-"});
    // The head promises the full length, 3,000,000 bytes or 2,000,000 from the offset, as it is
    // sent before the failure is known.
    EXPECT_EQ(got.headers.at("content-length"), std::to_string(bytes.size() - first));
    // Fewer bytes arrive than lie before the bad one: under 2,000,000 from the start, under
    // 1,000,000 from the offset.
    EXPECT_LT(got.body.size(), kBadOffset - first);
    // `EXPECT_TRUE` on the comparison keeps a failure from printing megabytes of noise, as
    // `EXPECT_EQ` would.
    EXPECT_TRUE(got.body == bytes.substr(first, got.body.size())) << "the bytes that came are the file's";
  }
  // A range before the bad block is whole.
  EXPECT_TRUE(ask(port, "GET", "/big.bin", {"Range: bytes=0-999999"}).body == bytes.substr(0, 1'000'000));
}

TEST(DavHostFolder, ServesTheFolderAndNothingOutsideIt) {
  const TempFolder outside;
  write_text(outside / "secret.txt", "outside");
  const TempFolder root;
  write_text(root / "inside.txt", "inside");
  write_text(root / "sub/deeper.txt", "deeper");
  // Two links lead out of the served folder, one to a file and one to a folder, and a third stays
  // inside. What counts is where a link ends, not that it is a link.
  std::filesystem::create_symlink(outside / "secret.txt", root / "out-link");
  std::filesystem::create_symlink(outside.path(), root / "out-folder");
  std::filesystem::create_symlink("inside.txt", root / "in-link");
  ::mkfifo((root / "pipe").c_str(), 0600);
  write_text(root / "old.txt", "old");
  // One day before 1970, for both the access and the modification time.
  const timespec before_1970[2] = {{-86'400, 0}, {-86'400, 0}};
  ::utimensat(AT_FDCWD, (root / "old.txt").c_str(), before_1970, 0);

  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(root.path(), 0, "Data", 0, false)).info.port;
  EXPECT_EQ(ask(port, "GET", "/inside.txt").body, "inside");
  // Bytes 2 and 3 of "inside", counted from 0, so ranges work through a link as well.
  EXPECT_EQ(ask(port, "GET", "/in-link", {"Range: bytes=2-3"}).body, "si");
  EXPECT_EQ(ask(port, "GET", "/sub/deeper.txt").body, "deeper");
  // The ways out are tried through links and through dots, plain, percent-encoded and after a real
  // folder. All give the 404 of a missing file, which does not reveal that something exists there.
  for (const char* escape : {"/out-link", "/out-folder/secret.txt", "/../secret.txt", "/%2e%2e/secret.txt",
                             "/C:/Windows", "/sub/../../secret.txt"})
    EXPECT_EQ(ask(port, "GET", escape).status, "404 Not Found") << escape;

  const std::string listing = ask(port, "PROPFIND", "/").body;
  EXPECT_NE(listing.find("<D:href>/</D:href><D:propstat><D:prop><D:displayname>Data</D:displayname>"
                         "<D:resourcetype><D:collection/>"),
            std::string::npos);
  // Both outward links begin with "out-", so this one search covers them.
  EXPECT_EQ(listing.find("out-"), std::string::npos);
  EXPECT_NE(listing.find("<D:href>/in-link</D:href>"), std::string::npos);
  EXPECT_NE(listing.find("<D:href>/sub/</D:href>"), std::string::npos);
  // A time before 1970 cannot be told, so its tag is weak.
  struct stat old {};
  ASSERT_EQ(::stat((root / "old.txt").c_str(), &old), 0);
  // The tag is made of the inode number in hexadecimal and the size, here 3, without a time. The
  // date is shown as the first second of 1970 instead of a negative one.
  EXPECT_NE(
      listing.find(fmt::format("<D:href>/old.txt</D:href><D:propstat><D:prop><D:displayname>old.txt</D:displayname>"
                               "<D:resourcetype></D:resourcetype><D:getcontentlength>3</D:getcontentlength>"
                               "<D:getcontenttype>text/plain; charset=utf-8</D:getcontenttype>"
                               "<D:getetag>W/&quot;{:x}-3&quot;</D:getetag>"
                               "<D:getlastmodified>Thu, 01 Jan 1970 00:00:00 GMT<",
                               old.st_ino)),
      std::string::npos)
      << listing;
  // A FIFO never blocks the drive.
  EXPECT_EQ(ask(port, "GET", "/pipe").status, "404 Not Found");
}

/// A unix socket bound at `path`, left there when the descriptor closes.
void make_socket(const std::filesystem::path& path) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
  // Strictly less, because `memcpy` below leaves out the closing zero and relies on at least one
  // byte of the zeroed `sun_path` remaining behind the path.
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << "errno " << errno;
  ::close(socket);
}

// A copying client would write each as an empty file and call the copy whole: they are not there, on a host folder
// as on a volume, reached by name or through a link.
TEST(DavSpecialFiles, FifosDevicesAndSocketsAreNeitherListedNorServed) {
  const TempFolder root;
  write_text(root / "kept.txt", "kept");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(make_socket(root / "sock"));
  // Making a device needs privilege; without it the other kinds still show the rule.
  const bool has_device = ::mknod((root / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  // The link itself is an ordinary entry; it must vanish because of what it leads to.
  std::filesystem::create_symlink("pipe", root / "pipe-link");

  ImageBuilder builder;
  builder.volume("Special")
      .file("/kept.txt", "kept")
      .special_file("/pipe", FileType::kFifo)
      .special_file("/sock", FileType::kSocket)
      .special_file("/device", FileType::kCharacterDevice)
      .symlink("/pipe-link", "pipe");
  DriveRegistry drives;
  // Both drives hold the same names, so the same checks can run on a host folder and on a volume.
  const std::pair<const char*, uint16_t> served[] = {
      {"host folder", must(drives.start_folder_drive(root.path(), 0, "Data", 0, false)).info.port},
      {"volume",
       must(drives.start_volume_drive(must(Container::open(std::make_shared<MemorySource>(builder.build().bytes))), 0,
                                      std::nullopt, 0, false))
           .info.port},
  };
  for (const auto& [name, port] : served) {
    SCOPED_TRACE(name);
    const std::string listing = ask(port, "PROPFIND", "/").body;
    const std::string page = ask(port, "GET", "/").body;
    EXPECT_NE(listing.find("<D:href>/kept.txt</D:href>"), std::string::npos) << listing;
    EXPECT_EQ(ask(port, "GET", "/kept.txt").body, "kept");
    for (const std::string special : {"/pipe", "/sock", "/device", "/pipe-link"}) {
      // The device is skipped only on the host, where making it may have failed; the volume's
      // image contains one in any case.
      if (special == "/device" && !has_device && std::string_view(name) == "host folder") continue;
      EXPECT_EQ(listing.find("href>" + special + "<"), std::string::npos) << special;
      EXPECT_EQ(page.find("href='" + special + "'"), std::string::npos) << special;
      // GET, HEAD and PROPFIND must agree with the listings. For the FIFO this also shows that
      // nothing waits for a writer.
      EXPECT_EQ(ask(port, "GET", special).status, "404 Not Found") << special;
      EXPECT_EQ(ask(port, "HEAD", special).status, "404 Not Found") << special;
      EXPECT_EQ(ask(port, "PROPFIND", special, {"Depth: 0"}).status, "404 Not Found") << special;
    }
  }
}

// A copying client sees every name, and what it is given leads back to the entry: the bytes in the href, U+FFFD in the
// name that is shown.
TEST(DavHostFolder, ANameThatIsNoUtf8RoundTripsThroughPropfindAndGet) {
  const TempFolder root;
  // E9 is é in Latin-1 and no valid UTF-8 by itself. In a C++ literal `\x` takes all hexadecimal
  // digits that follow, which works here because /, s and the dot are none. The host's file system
  // has to accept such names.
  write_text(root / "caf\xe9/r\xe9sum\xe9.txt", "bytes of latin-1");
  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(root.path(), 0, "Data", 0, false)).info.port;

  const std::string top = ask(port, "PROPFIND", "/").body;
  EXPECT_NE(top.find("<D:href>/caf%E9/</D:href><D:propstat><D:prop><D:displayname>caf\uFFFD</D:displayname>"),
            std::string::npos)
      << top;
  const std::string inner = ask(port, "PROPFIND", "/caf%E9/").body;
  EXPECT_NE(inner.find("<D:href>/caf%E9/r%E9sum%E9.txt</D:href><D:propstat><D:prop>"
                       "<D:displayname>r\uFFFDsum\uFFFD.txt</D:displayname>"),
            std::string::npos)
      << inner;
  // The address taken from the listing brings back the file, as the percent-encoded bytes are
  // those on the disk.
  EXPECT_EQ(ask(port, "GET", "/caf%E9/r%E9sum%E9.txt").body, "bytes of latin-1");
  const std::string page = ask(port, "GET", "/caf%E9/").body;
  EXPECT_NE(page.find("<title>Brackwen \u2014 /caf\uFFFD</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href='/caf%E9/r%E9sum%E9.txt'>r\uFFFDsum\uFFFD.txt</a>"), std::string::npos) << page;
  // U+FFFD stands for bytes that were lost in display, so it must not match them; otherwise
  // several different names could answer to the same request.
  EXPECT_EQ(ask(port, "GET", "/caf\uFFFD/r\uFFFDsum\uFFFD.txt").status, "404 Not Found")
      << "the name as shown is not the name";
}

// A client that resumes a download of a file that changed meanwhile gets the whole new file, never two versions.
TEST(DavHostFolder, AFileThatChangedIsSentWholeToAClientResumingIt) {
  const TempFolder root;
  write_text(root / "log.txt", "first version");
  // A minute back, so that the file counts as settled and gets a strong tag, the kind a download
  // may be resumed on.
  const timespec a_minute_ago[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "log.txt").c_str(), a_minute_ago, 0), 0);
  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(root.path(), 0, "Data", 0, false)).info.port;

  const HttpAnswer first = ask(port, "GET", "/log.txt");
  const std::string etag = first.headers.at("etag");
  EXPECT_FALSE(etag.starts_with("W/")) << etag;
  // The tag's own quotes are cut off and put back as `&quot;`, the way the listing writes them.
  EXPECT_NE(ask(port, "PROPFIND", "/").body.find("<D:getetag>&quot;" + etag.substr(1, etag.size() - 2) + "&quot;<"),
            std::string::npos);
  // "first " is six characters, so the rest from byte 6 is "version".
  const HttpAnswer resumed = ask(port, "GET", "/log.txt", {"Range: bytes=6-", "If-Range: " + etag});
  EXPECT_EQ(resumed.status, "206 Partial Content");
  EXPECT_EQ(resumed.body, "version");

  // The same size, written just now: another tag, and a weak one, which no range may be resumed on.
  write_text(root / "log.txt", "other version");
  // The new text has the same 13 bytes and even the same ending, so the size and the tail could
  // not give the change away; the tag must.
  const HttpAnswer changed = ask(port, "GET", "/log.txt", {"Range: bytes=6-", "If-Range: " + etag});
  EXPECT_EQ(changed.status, "200 OK");
  EXPECT_EQ(changed.body, "other version");
  EXPECT_TRUE(changed.headers.at("etag").starts_with("W/")) << changed.headers.at("etag");
  const std::string weak = changed.headers.at("etag");
  // Even with its W/ removed the current tag does not allow a part, since the file might still
  // change within the same second.
  EXPECT_EQ(ask(port, "GET", "/log.txt", {"Range: bytes=6-", "If-Range: " + weak.substr(2)}).status, "200 OK");
  // The weak tag still serves to confirm a cached copy, where the comparison is the weak one; the
  // old tag no longer does.
  EXPECT_EQ(ask(port, "GET", "/log.txt", {"If-None-Match: " + weak}).status, "304 Not Modified");
  EXPECT_EQ(ask(port, "GET", "/log.txt", {"If-None-Match: " + etag}).status, "200 OK");
}

TEST(DavHostFolder, BackslashesAndWhiteSpaceBelongToTheName) {
  const TempFolder root;
  // Two trees that would become one if a backslash were taken for a separator: a folder named a\b,
  // and a folder b within a.
  write_text(root / "a\\b/asked.txt", "asked");
  write_text(root / "a/b/other.txt", "other");
  write_text(root / "trail ", "trailing space");
  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(root.path(), 0, "Data", 0, false)).info.port;

  // Doubled slashes and "." segments are dropped from the path, while %5C stays part of the name.
  for (const char* spelling : {"/a%5Cb/", "/a%5Cb", "//a%5Cb/./"}) {
    const std::string listing = ask(port, "PROPFIND", spelling).body;
    EXPECT_NE(listing.find("<D:href>/a%5Cb/asked.txt</D:href>"), std::string::npos) << spelling << listing;
    EXPECT_EQ(listing.find("other.txt"), std::string::npos) << spelling;
  }
  EXPECT_NE(ask(port, "PROPFIND", "/").body.find("<D:href>/trail%20</D:href>"), std::string::npos);
  for (const char* spelling : {"/trail%20", "//trail%20", "/./trail%20"})
    EXPECT_EQ(ask(port, "GET", spelling).body, "trailing space") << spelling;
  // Spaces are neither trimmed nor added, and an encoded backslash does not divide a path: the
  // last spelling asks for one file name in the root.
  for (const char* other : {"/trail", "/%20trail%20", "/a%5Cb%5Casked.txt"})
    EXPECT_EQ(ask(port, "GET", other).status, "404 Not Found") << other;
}

TEST(DavHostFolder, AFolderThatCannotBeListedIsAnErrorNotAnEmptyFolder) {
  const TempFolder root;
  write_text(root / "locked/file.txt", "x");
  std::filesystem::permissions(root / "locked", std::filesystem::perms::none);
  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(root.path(), 0, "Data", 0, false)).info.port;
  // A privileged user may read a folder whatever its mode, so the refusal needs an ordinary one.
  // Being declared last, this object is also destroyed first, before the registry and the
  // temporary folder.
  const OrdinaryUser user(root.path());
  std::filesystem::permissions(root / "locked", std::filesystem::perms::none);
  EXPECT_EQ(ask(port, "PROPFIND", "/locked").status, "500 Internal Server Error");
  EXPECT_EQ(ask(port, "GET", "/locked/").status, "500 Internal Server Error");
  // Describing the folder itself needs no look inside, so Depth: 0 still succeeds.
  EXPECT_EQ(ask(port, "PROPFIND", "/locked", {"Depth: 0"}).status, "207 Multi-Status");
}

// A copying client takes a folder for whole when its answer ends well, and a 404 for a file that is not there: a child
// that the host lists and cannot read fails the folder's answer, and its own, instead. Here EACCES, on the way to a
// link's target in a folder that may not be searched.
TEST(DavHostFolder, AChildThatCannotBeReachedFailsTheAnswerRatherThanGoMissing) {
  const TempFolder root;
  write_text(root / "kept.txt", "kept");
  write_text(root / "locked/inner.txt", "inner");
  // This link makes the root's listing fail: describing it means passing through the locked
  // folder, while that folder can be described from outside.
  std::filesystem::create_symlink("locked/inner.txt", root / "through");
  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(root.path(), 0, "Data", 0, false)).info.port;
  const OrdinaryUser user(root.path());
  std::filesystem::permissions(root / "locked", std::filesystem::perms::none);
  const HttpAnswer listed = ask(port, "PROPFIND", "/", {"Depth: 1"});
  EXPECT_EQ(listed.status, "500 Internal Server Error");
  // The expected text is built from the same error code, so the test does not depend on how the
  // system words it.
  EXPECT_EQ(listed.body, "This cannot be read here: " + HostError(std::errc::permission_denied).message());
  EXPECT_EQ(ask(port, "GET", "/").status, "500 Internal Server Error");
  EXPECT_EQ(ask(port, "GET", "/through").status, "500 Internal Server Error");
  EXPECT_EQ(ask(port, "HEAD", "/locked/inner.txt").status, "500 Internal Server Error");
  // The failure belongs to the listing and to the entries behind the locked folder, not to the
  // drive: a readable file is served even though its parent cannot be listed.
  EXPECT_EQ(ask(port, "GET", "/kept.txt").body, "kept");
  EXPECT_EQ(ask(port, "PROPFIND", "/locked", {"Depth: 0"}).status, "207 Multi-Status");
}

// EIO from the disk under one entry, in a small folder and in one whose answer streams before the host reaches it.
TEST(DavHostFolder, AChildThatFailsToBeDescribedFailsTheAnswerWhateverTheFolderSize) {
  // Two good files keep the answer small enough to become a 500; two thousand let it begin to
  // stream first.
  for (const size_t good_files : {size_t{2}, size_t{2'000}}) {
    SCOPED_TRACE(good_files);
    const TempFolder base;
    const auto overlay = OverlayWithAFailingEntry::make(base.path(), good_files);
    // The skip returns from the whole test, so the larger size is not tried either.
    if (!overlay) GTEST_SKIP() << "no overlay mount with metacopy here";
    DriveRegistry drives;
    const uint16_t port = must(drives.start_folder_drive(overlay->path(), 0, "Data", 0, false)).info.port;
    for (const char* method : {"PROPFIND", "GET"}) {
      const HttpAnswer listed = ask(port, method, "/");
      // Both forms of failure count, as in the damaged volume: an error status, or a stream that
      // stops before its end.
      EXPECT_TRUE(listed.status == "500 Internal Server Error" || !listed.whole) << method << " " << listed.status;
      // The closing tag is what tells a client that a listing is complete, so it must not appear
      // in either case.
      EXPECT_EQ(listed.body.find("</D:multistatus>"), std::string::npos) << method;
      EXPECT_EQ(listed.body.find("</html>"), std::string::npos) << method;
      if (good_files < 100) {
        EXPECT_EQ(listed.body, "This cannot be read here: " + HostError(std::errc::io_error).message()) << method;
      }
    }
    // Asked for by name, the failing entry is an error under all three methods, while a name that
    // does not exist remains a 404.
    for (const char* method : {"GET", "HEAD", "PROPFIND"})
      EXPECT_EQ(ask(port, method, "/bad.txt").status, "500 Internal Server Error") << method;
    EXPECT_EQ(ask(port, "GET", "/good-0001.txt").body, "good");
    EXPECT_EQ(ask(port, "GET", "/missing.txt").status, "404 Not Found");
  }
}

// A record that names another entry's inode would serve that entry's bytes under its own name.
TEST(DavDamage, ARecordThatNamesAnotherEntrysInodeIsNotServed) {
  ImageBuilder builder;
  // The entry "charlie" is forged to point at the inode of /d/bravo, so following it blindly would
  // deliver "bravo" under the wrong name.
  builder.volume("Damaged")
      .file("/d/alpha", "alpha")
      .file("/d/bravo", "bravo")
      .forged_entry("/d", "charlie", "/d/bravo");
  const auto container = must(Container::open(std::make_shared<MemorySource>(builder.build().bytes)));
  DriveRegistry drives;
  const uint16_t port = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info.port;

  // The file asked for directly, then described, then met while its folder is listed: the mismatch
  // has to be noticed on all three ways. The Depth line is sent with GET too, where it has no
  // meaning.
  for (const auto& [method, path, depth] :
       {std::tuple("GET", "/d/charlie", "Depth: 0"), std::tuple("PROPFIND", "/d/charlie", "Depth: 0"),
        std::tuple("PROPFIND", "/d", "Depth: 1")}) {
    const HttpAnswer answer = ask(port, method, path, {depth});
    EXPECT_EQ(answer.status, "500 Internal Server Error") << method << " " << path;
    // Also when the folder was asked for, the message names the entry at fault and not the folder.
    EXPECT_THAT(answer.body, testing::HasSubstr("'/d/charlie'")) << method << " " << path;
    EXPECT_THAT(answer.body, testing::HasSubstr("its inode belongs to another entry")) << method << " " << path;
  }
  // The entry that the inode really belongs to is unaffected by the forged one.
  EXPECT_EQ(ask(port, "GET", "/d/bravo").body, "bravo");
}

}  // namespace
}  // namespace brackwen::test
