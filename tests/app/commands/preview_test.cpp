/*
 * Checks how a file preview is made: how many bytes may be read, how bytes become hex lines, and
 * whether build_preview calls them image, text or binary. Tables of cases set the limits, and the
 * expected hex and data URL texts are compared as they would be shown.
 */
#include "app/commands/preview.h"

#include <gtest/gtest.h>

#include "brackwen-base/encoding.h"

using namespace std::string_literals;

namespace brackwen {
namespace {

// The last extension decides, whatever its case. Image names get 8 MiB by default and at most 12
// MiB, so a request for 20 MiB is cut to 12; others get 256 KiB and at most 2 MiB. A smaller
// request is kept, even 0. A bare "png" has no dot and so no extension.
TEST(Preview, TheBudgetDependsOnTheExtensionAndTheRequest) {
  const struct {
    const char* name;
    std::optional<uint64_t> max_bytes;
    uint64_t budget;
  } cases[] = {
      {"photo.png", std::nullopt, 8 * kMiB},
      {"Photo.JPEG", 20 * kMiB, 12 * kMiB},
      {".gif", 5, 5},
      {"a.svg", 0, 0},
      {"a.png.txt", std::nullopt, 256 * kKiB},
      {"png", 3 * kMiB, 2 * kMiB},
      {"photo.", std::nullopt, 256 * kKiB},
      {"a.tif", std::nullopt, 256 * kKiB},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_byte_budget(c.name, c.max_bytes), c.budget) << c.name;
}

// Twenty bytes make a full line of 16 and a line of 4, padded so that the right-hand column stays
// in place. The second argument is the offset of the first byte, so 256 starts at 00000100, and a
// newline is shown as a dot.
TEST(Preview, HexLinesHaveAFixedWidth) {
  const std::string text = "The quick brown fox\n";
  EXPECT_EQ(hex_dump_lines(bytes_of(text), 256),
            (std::vector<std::string>{
                "00000100  54 68 65 20 71 75 69 63  6b 20 62 72 6f 77 6e 20  |The quick brown |",
                "00000110  66 6f 78 0a                                       |fox.            |",
            }));
  EXPECT_TRUE(hex_dump_lines({}, 0).empty());
  // Offsets beyond 32 bits take a ninth digit instead of being cut to eight.
  EXPECT_EQ(hex_dump_lines(bytes_of("a"), 0x1'0000'0000)[0].substr(0, 11), "100000000  ");
}

TEST(Preview, BytesAreSortedIntoImageTextOrBinary) {
  // Eight signature bytes and 92 zeros make 100 bytes, hence six full hex lines and one of four
  // bytes. The total size passed in is also 100, which marks the bytes as the whole file.
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(92, '\0');
  const FilePreview image = build_preview("/p.png", "p.png", png.size(), 0, bytes_of(png));
  EXPECT_EQ(image.kind, "image");
  EXPECT_EQ(image.mime, "image/png");
  EXPECT_EQ(image.data_url, "data:image/png;base64," + base64_encode(bytes_of(png)));
  EXPECT_EQ(image.hex_lines.size(), 7U);
  EXPECT_FALSE(image.text);

  // Part of an image is sorted by its bytes.
  EXPECT_EQ(build_preview("/p.png", "p.png", 200, 0, bytes_of(png)).kind, "binary");
  EXPECT_EQ(build_preview("/p.png", "p.png", png.size() + 16, 16, bytes_of(png)).hex_lines[0].substr(0, 8), "00000010");
  EXPECT_EQ(build_preview("/e.gif", "e.gif", 0, 0, {}).data_url, "data:image/gif;base64,");

  // Control bytes other than the usual blanks make a file binary, but one after 600 letters no
  // longer counts. A multi-byte character cut at either end also means binary, while 0x7f passes
  // as text. The s suffix keeps the NUL in its string.
  const struct {
    std::string bytes;
    const char* kind;
  } cases[] = {
      {"tabs\tand\r\nfeeds\f\v", "text"},
      {"", "text"},
      {"a\x1b", "binary"},
      {std::string(600, 'a') + "\x1b", "text"},
      {"nul\0"s, "binary"},
      {"cut \xc3", "binary"},
      {"\xa7 cut", "binary"},
      {"ğüş", "text"},
      {"\x7f\x7f", "text"},
  };
  for (const auto& c : cases) {
    const FilePreview preview = build_preview("/t", "t", c.bytes.size(), 0, bytes_of(c.bytes));
    EXPECT_EQ(preview.kind, c.kind) << c.bytes;
    EXPECT_EQ(preview.text.has_value(), preview.kind == "text");
    EXPECT_EQ(preview.mime, preview.kind == "text" ? "text/plain" : "application/octet-stream");
  }
}

}  // namespace
}  // namespace brackwen
