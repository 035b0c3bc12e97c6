/*
 * Pins down the functions that turn header values and entry records into the text of an answer:
 * byte ranges, entity tags, content types, escaping, dates, the PROPFIND document and the HTML
 * folder page. The small functions run through tables of inputs, and the two renderers are
 * compared with literal markup, so a change of even one character in the output has to be made
 * here too. The renderers build on the small functions: their expected text contains the escaped
 * names, dates and tags that the earlier tests check alone.
 */
#include "app/webdav/markup.h"

#include <gtest/gtest.h>

#include <set>

namespace brackwen {
namespace {

// Sets only the fields that the renderers are tested on. The others keep their defaults, which is
// why the tag expected in the PROPFIND document begins with 0.
EntryRecord record(std::string name, std::string path, EntryKind kind, uint64_t size = 0,
                   std::optional<std::string> modified = std::nullopt) {
  return {.name = std::move(name),
          .path = std::move(path),
          .kind = kind,
          .size_bytes = size,
          .modified_iso = std::move(modified)};
}

// The file has 10 bytes, so offsets run from 0 to 9 and both ends of a range are inclusive. "-3"
// means the last three bytes, 10 - 3 = 7 to 9, and "-20" is cut to the whole file. Ranges that
// overlap or touch merge into one, as 1-2 and 3-4 into 1-4, in whatever order they come; a range
// past the end, such as 40-50, drops out as long as another remains.
TEST(ByteRange, OneRangeIsClippedToTheFile) {
  const std::pair<const char*, ByteRange> cases[] = {
      {"bytes=2-5", {2, 5}},    {"bytes=5-", {5, 9}},      {"bytes=-3", {7, 9}},      {"bytes=-20", {0, 9}},
      {"bytes=0-99", {0, 9}},   {"bytes= +3-4 ", {3, 4}},  {"bytes=9-9", {9, 9}},     {"bytes=9-", {9, 9}},
      {"bytes=, 1-2,", {1, 2}}, {"bytes=1-2,3-4", {1, 4}}, {"bytes=4-6,0-5", {0, 6}}, {"bytes=1-2,40-50", {1, 2}},
      {"bytes=-2,8-", {8, 9}},  {"bytes=20-,2-3", {2, 3}},
  };
  for (const auto& [header, range] : cases) {
    EXPECT_EQ(select_byte_range(header, 10), (RangeSelection{RangeSelection::Kind::Part, range})) << header;
  }
}

// A header that is not a byte range set, or ranges that would need a multipart answer, mean the whole file.
TEST(ByteRange, UnusableOrSeveralRangesMeanTheWholeFile) {
  // 6-2 runs backwards, "Bytes" differs in case, and 18446744073709551616 is 2^64, one more than
  // 64 bits hold. 0-1,3-4 leaves byte 2 out between its parts and so cannot merge, and in 0-1,x
  // one bad part spoils the sound one.
  for (const auto* header : {"bytes=6-2", "Bytes=0-1", "bytes=abc", "bytes=", "bytes=-", "bytes=1", "bytes=,",
                             "bytes=18446744073709551616-", "bytes=1-x", "items=0-1", "bytes=0-1,3-4", "bytes=0-1,x"})
    EXPECT_EQ(select_byte_range(header, 10), RangeSelection{}) << header;
  EXPECT_EQ(select_byte_range("bytes=-5", 0), RangeSelection{}) << "all of an empty file";
}

// For 10 bytes the last offset is 9, so 10- begins one too far, and -0 asks for no bytes at all.
// The kind applies only when no range of the set can be served: 12-,-0 fails in both parts. An
// empty file has no offset 0, so even 0-0 fails there.
TEST(ByteRange, RangesThatBeginPastTheEndAreUnsatisfiable) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"bytes=10-", 10}, {"bytes=10-20", 10}, {"bytes=-0", 10}, {"bytes=12-,-0", 10}, {"bytes=0-0", 0}, {"bytes=0-", 0},
  };
  for (const auto& [header, size] : cases) {
    EXPECT_EQ(select_byte_range(header, size).kind, RangeSelection::Kind::Unsatisfiable) << header << " of " << size;
  }
}

// Strong once the modification time is two seconds past, weak before that or without a time; the tag changes with
// each of the three.
TEST(EntityTag, TellsContentsApartAndIsStrongOnceSettled) {
  const std::optional<std::string> modified = "2021-03-04T05:06:07.250+00:00";
  // The whole seconds of the time above since 1970, which in hexadecimal are 60406abf.
  constexpr int64_t kModified = 1'614'834'367;
  const std::string settled = entity_tag(0x2a, 12, modified, kModified + 2);
  // The parts are 0x2a, the size 12 as c, the seconds in hexadecimal and the fraction .250 as nine
  // decimal digits of nanoseconds.
  EXPECT_EQ(settled, "\"2a-c-60406abf.250000000\"");
  EXPECT_EQ(entity_tag(0x2a, 12, modified, kModified + 1), "W/" + settled);
  EXPECT_EQ(entity_tag(0x2a, 12, modified, kModified - 100), "W/" + settled) << "a time still to come";
  // Without a time the tag ends after the size, and it is weak however late it is asked for.
  EXPECT_EQ(entity_tag(0x2a, 12, std::nullopt, kModified), "W/\"2a-c\"");
  // Each later entry differs from the first in one input, the last by a single nanosecond. A set
  // drops duplicates, so a size of 4 means that all the tags differ.
  const std::set<std::string> others = {
      settled,
      entity_tag(0x2b, 12, modified, kModified + 2),
      entity_tag(0x2a, 13, modified, kModified + 2),
      entity_tag(0x2a, 12, "2021-03-04T05:06:07.250000001+00:00", kModified + 2),
  };
  EXPECT_EQ(others.size(), 4U);
}

// Only what follows the last dot counts. A name without a dot, one that ends in its dot and one
// whose only dot comes first all have no extension and get the general type.
TEST(ContentType, FollowsTheLastExtensionInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"PHOTO.JPG", "image/jpeg"},
      {"a.tar.zip", "application/zip"},
      {"notes.md", "text/plain; charset=utf-8"},
      {"x.Plist", "application/xml"},
      {"README", "application/octet-stream"},
      {"notes.", "application/octet-stream"},
      {".bashrc", "application/octet-stream"},
      {"clip.mov", "video/mp4"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(dav_content_type(name, EntryKind::File), type) << name;
  // The kind is decided before the name, so a folder called "photos.png" is no image.
  EXPECT_EQ(dav_content_type("photos.png", EntryKind::Directory), "httpd/unix-directory");
}

TEST(Escaping, HrefsAndTextsSurviveAnyName) {
  EXPECT_EQ(percent_encode_href("/a b/it's/\u00e9~_-.x"), "/a%20b/it%27s/%C3%A9~_-.x");
  EXPECT_EQ(xml_escape("<x&y>\"'"), "&lt;x&amp;y&gt;&quot;&apos;");
  // XML cannot carry these at all, so they become U+FFFD; tab, line feed and other scripts stay.
  EXPECT_EQ(xml_text("a\x01"
                     "b\x1f\t\n\u00e9\U0001F600<"),
            "a\uFFFDb\uFFFD\t\n\u00e9\U0001F600&lt;");
  // Neither byte can occur in UTF-8, and each gets a replacement of its own.
  EXPECT_EQ(xml_text("bad\xff\xfe"), "bad\uFFFD\uFFFD");
}

TEST(HttpDate, WritesUtcInEnglish) {
  EXPECT_EQ(http_date("2021-03-04T05:06:07.250+00:00"), "Thu, 04 Mar 2021 05:06:07 GMT");
  // The offset is subtracted: 01:30 at +02:00 is 23:30 UTC on the day before, which here also
  // changes the month and the year.
  EXPECT_EQ(http_date("2000-01-01T01:30:00+02:00"), "Fri, 31 Dec 1999 23:30:00 GMT");
  EXPECT_EQ(http_date("2024-02-29T23:59:59Z"), "Thu, 29 Feb 2024 23:59:59 GMT");
  // A missing time, a text that is no time and a day that does not exist all give the start of
  // 1970, so the caller always has a valid date to send.
  for (const auto& none : {std::optional<std::string>(), std::optional<std::string>("yesterday"),
                           std::optional<std::string>("2021-02-30T00:00:00Z")})
    EXPECT_EQ(http_date(none), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// A folder's href gets a closing slash and its properties leave out length, type and tag. The file
// has no time, so its tag is weak and its date is the start of 1970; the tag's own quotes are
// escaped for XML.
TEST(Propfind, FoldersAndFilesCarryTheirProperties) {
  const std::string document = render_propfind({
      record("Docs", "/Docs", EntryKind::Directory, 0, "2021-03-04T05:06:07+00:00"),
      record("a b.txt", "/Docs/a b.txt", EntryKind::File, 12),
  });
  EXPECT_EQ(document, R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)"
                      "<D:response><D:href>/Docs/</D:href><D:propstat><D:prop><D:displayname>Docs</D:displayname>"
                      "<D:resourcetype><D:collection/></D:resourcetype>"
                      "<D:getlastmodified>Thu, 04 Mar 2021 05:06:07 GMT</D:getlastmodified></D:prop>"
                      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                      "<D:response><D:href>/Docs/a%20b.txt</D:href><D:propstat><D:prop>"
                      "<D:displayname>a b.txt</D:displayname><D:resourcetype></D:resourcetype>"
                      "<D:getcontentlength>12</D:getcontentlength>"
                      "<D:getcontenttype>text/plain; charset=utf-8</D:getcontenttype>"
                      "<D:getetag>W/&quot;0-c&quot;</D:getetag>"
                      "<D:getlastmodified>Thu, 01 Jan 1970 00:00:00 GMT</D:getlastmodified></D:prop>"
                      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>");
  // The root must not become "//". Its href follows the 68 characters of the XML declaration and
  // the opening multistatus tag, and the 12 of "<D:response>".
  EXPECT_EQ(render_propfind({record("/", "/", EntryKind::Directory)}).find("<D:href>/</D:href>"), 68U + 12U);
}

TEST(FolderPage, ShowsTheParentRowBelowTheRootOnly) {
  // The first name needs both kinds of escaping: percent codes in its href and entities in the
  // visible text.
  const std::vector<EntryRecord> children = {record("<x&y>", "/d/<x&y>", EntryKind::Directory),
                                             record("f", "/d/f", EntryKind::File, 7)};
  const std::string page = render_html_listing("/d", children);
  EXPECT_NE(page.find("<title>Brackwen \u2014 /d</title>"), std::string::npos);
  EXPECT_NE(page.find("<tr><th>Name</th><th>Type</th><th>Size</th></tr>"
                      "<tr><td><a href='../'>..</a></td><td>Parent</td><td>-</td></tr>"
                      "<tr><td><a href='/d/%3Cx%26y%3E/'>&lt;x&amp;y&gt;</a></td><td>Directory</td><td>0</td></tr>"
                      "<tr><td><a href='/d/f'>f</a></td><td>File</td><td>7</td></tr></table></body></html>"),
            std::string::npos);
  // The same children are listed under "/", so only the path decides whether the parent row
  // appears.
  EXPECT_EQ(render_html_listing("/", children).find("Parent"), std::string::npos);
}

}  // namespace
}  // namespace brackwen
