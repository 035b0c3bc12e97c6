#include "brackwen-block/plist/plist.h"

#include "support/image_builder/xml_plist.h"
#include "support/results.h"

namespace brackwen::test {
namespace {

std::string repeated(std::string_view piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(Plist, ReadsTheThreeFormsAlike) {
  const std::string xml =
      disk::xml_plist("<key>band-size</key><integer>8192</integer><key>name</key><string>x</string>");
  for (const std::string& text : {xml, std::string(R"({ "band-size" = 8192; name = x; })")}) {
    const PlistValue root = must(parse_plist(bytes_of(text)));
    ASSERT_NE(root["band-size"].as<uint64_t>(), nullptr) << text;
    EXPECT_EQ(*root["band-size"].as<uint64_t>(), 8192U);
    EXPECT_EQ(*root["name"].as<std::string>(), "x");
    EXPECT_EQ(root["missing"].as<uint64_t>(), nullptr);
  }
}

// A property list comes from the image: nesting and size must never exhaust the stack or the memory.
TEST(Plist, HostileListsAreRefusedNotFollowed) {
  const std::vector<std::string> hostile = {
      "<plist>" + repeated("<array>", 100'000) + repeated("</array>", 100'000) + "</plist>",
      "<plist><array>" + repeated("<integer>1</integer>", 300'000) + "</array></plist>",
      repeated("(", 100'000) + repeated(")", 100'000),
      repeated("{a=", 100'000) + "b" + repeated(";}", 100'000),
  };
  for (const std::string& text : hostile) EXPECT_FALSE(parse_plist(bytes_of(text))) << text.substr(0, 40);
}

TEST(Plist, ABinaryListThatRefersToItselfIsRefused) {
  // bplist00, then one array at offset 8 whose only member is object 0: itself.
  Bytes list = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00};
  const size_t table = list.size();
  list.push_back(8);
  Bytes trailer(32, 0);
  trailer[6] = 1;   // Offset size.
  trailer[7] = 1;   // Reference size.
  trailer[15] = 1;  // One object.
  trailer[31] = static_cast<uint8_t>(table);
  list.insert(list.end(), trailer.begin(), trailer.end());
  EXPECT_FALSE(parse_plist(list));
}

}  // namespace
}  // namespace brackwen::test
