/*
 * Checks the JSON that crosses between the program and its page, in both directions. For answers,
 * answers() fills one record after another and turns it into text with to_json_text, and the
 * Answers test compares each text with the golden file of the same name, then compares the two
 * sets of names. For calls, the later tests feed raw text to JsonValue::parse and
 * take_command_request and look at the kinds, decoded strings and refusals that result. Two of
 * them also check that a passphrase is gone from the buffer it came in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "app/commands/arguments.h"
#include "app/commands/json_value.h"
#include "app/commands/record_json.h"
#include "app/commands/request.h"

namespace brackwen {
namespace {

// The answers as the page receives them, each golden text in tests/contract/answers/<name>.json, where the page's own
// test checks it against the page's types. Answers may be compared as text, so each record keeps every key, in its
// fixed order, with null for what is absent and an empty list for none.
std::vector<std::pair<std::string, std::string>> answers() {
  // The name holds a quote, two backslashed forms, a raw control byte and a two-byte letter, so
  // one golden text pins down how each is escaped. The id is the largest 64-bit value, which a
  // double could not carry exactly. The octal mode is the symlink type 0120000 plus permissions
  // 0755, the same as the text in permissions.
  const EntryRecord symlink{.inode = 2,
                            .private_id = std::numeric_limits<uint64_t>::max(),
                            .name = "a\"b\\c\td\x01 ğ",
                            .path = "/a",
                            .kind = EntryKind::Symlink,
                            .mode = 0120755,
                            .permissions = "lrwxr-xr-x"};
  // Bit 63 alone is 9223372036854775808, one more than the largest signed 64-bit value, so writing
  // the flags as signed would turn them negative. The -1 beside it needs the opposite: a field
  // that is written with its sign.
  const EntryDetails details{
      .entry = {.inode = 16, .name = "f", .path = "/f", .kind = EntryKind::File, .created_iso = "2024-01-02T03:04:05Z"},
      .nlink_or_children = -1,
      .internal_flags = 1ULL << 63,
      .xattrs = {{.name = "x", .size_bytes = 3, .is_inline = true, .preview_hex = "00"}},
      .extents = {{.logical_offset = 0, .length_bytes = 4096, .phys_block = 7, .crypto_id = 9}},
      .warnings = {"w"}};
  // The checkpoint in use (xid 2) and the newest one (xid 3) are different records here, so the
  // two flags cannot be swapped or merged without changing the golden text.
  const SourceSummary source{
      .source_path = "/i.dmg",
      .source_kind = "udif-dmg",
      .partition_map = {.scheme = PartitionScheme::Mbr,
                        .sector_size = 512,
                        .total_size_bytes = std::numeric_limits<uint64_t>::max(),
                        .partitions = {{.index = 1, .name = "a\"\n", .is_apfs = true}}},
      .selected_partition_index = 1,
      .container = {.uuid = "U",
                    .source_kind = "udif-dmg",
                    .volumes = {{.name = "Data", .role = "data", .is_unlocked = true, .last_mod_iso = "2024"}}},
      .checkpoints = {{.block_paddr = 1, .xid = 2, .checksum_valid = true, .volume_count = 1, .is_in_use = true},
                      {.block_paddr = 2, .xid = 3, .checksum_valid = true, .volume_count = 1, .is_newest = true}},
      .warnings = {"cut \"short\""}};
  // 100.0 / 3 has no finite decimal or binary form, so it fixes how many digits a double is
  // written with, while the 100 in the other lists fixes how a whole-number double looks.
  const SpaceReport space{
      .root_path = "/",
      .top_folders = {{.path = "/d", .name = "d", .size_bytes = 1, .file_count = 1, .percent = 100}},
      .top_files = {{.path = "/f", .name = "f", .size_bytes = 1, .file_count = 1, .percent = 100}},
      .by_extension = {{.extension = ".txt", .count = 3, .total_bytes = 3, .percent = 100.0 / 3}},
      .warnings = {"w"}};
  const DriveInfo drive{.id = "d1", .port = 18443, .url = "http://127.0.0.1:18443/"};
  // The overlay is optional and is filled in here, with a rename that names both its new and its
  // old path. The overlay-none answer below covers the absent case.
  const MutationResult change{
      .mode = "safe-overlay",
      .affected_path = "/a",
      .count = 1,
      .overlay = OverlaySummary{.active = true,
                                .staging_dir = "/s",
                                .change_count = 1,
                                .changes = {{.path = "/a", .action = "renamed", .renamed_from = "/b"}}},
      .warnings = {"Skipped link: d/l"}};
  const IntegrityReport integrity{.container_uuid = "U",
                                  .checks = {{.scope = "s", .status = "pass", .message = "m", .blocks_checked = 1}},
                                  .latest_xid = 2,
                                  .total_blocks_checked = 1,
                                  .healthy = true};
  // Not const like the other records, because its first disk is completed by derive_disk_summary
  // before the text is written.
  DiskScan disks{.os = "windows", .elevated_hint = "hint"};
  // The raw strings keep the Windows device path as it is, four backslashes in all counting none
  // twice; the JSON text must then double each of them.
  disks.disks.push_back({.identifier = "PhysicalDrive2",
                         .device_path = R"(\\.\PhysicalDrive2)",
                         .model = "Passport",
                         .transport = "USB",
                         .size_bytes = 18'446'744'073'709'551'615U,
                         .is_removable = true,
                         .partitions = {{.identifier = "disk2p1",
                                         .device_path = R"(\\.\PhysicalDrive2)",
                                         .name = "Apple APFS (Partition 1)",
                                         .fs_type = "Apple APFS",
                                         .size_bytes = 4096,
                                         .is_apfs = true}}});
  // Runs after the partitions are in place, since it works on the finished disk. The disk added
  // next does not go through it, so the golden text shows one disk of each sort.
  derive_disk_summary(disks.disks[0]);
  disks.disks.push_back({.identifier = "PhysicalDrive0", .device_path = R"(\\.\PhysicalDrive0)"});
  const MountCapabilities capabilities{
      .os = "linux", .arch = "x86_64", .native_mount_tool = "GVfs (gio mount)", .mount_guidance = "g"};

  // The first text of each pair is the stem of a golden file, so a new pair needs a new file and a
  // renamed pair a renamed file. Several records come in a filled and an empty form, because an
  // absent record, an empty record and an empty list are written differently: overlay-none holds
  // no value at all, while overlay-empty holds a summary with little in it.
  return {
      {"entry-symlink", to_json_text(symlink)},
      {"entry-details", to_json_text(details)},
      {"container-empty", to_json_text(ContainerSummary{.uuid = "U", .source_kind = "raw"})},
      {"source", to_json_text(source)},
      {"source-none", to_json_text(std::optional<SourceSummary>())},
      {"overlay-none", to_json_text(std::optional<OverlaySummary>())},
      {"overlay-empty", to_json_text(std::optional(OverlaySummary{.staging_dir = "/t"}))},
      {"mutation", to_json_text(change)},
      {"space-empty", to_json_text(SpaceReport{.root_path = "/"})},
      {"space", to_json_text(space)},
      {"search", to_json_text(SearchResults{.entries = {symlink}, .warnings = {"w"}})},
      {"search-empty", to_json_text(SearchResults{})},
      {"export", to_json_text(ExportSummary{.destination = "/d", .warnings = {"w"}})},
      {"clone", to_json_text(CloneSummary{.source_path = "/a", .destination_path = "/b", .bytes_copied = 1})},
      {"preview-text", to_json_text(FilePreview{.path = "/p", .kind = "text", .mime = "text/plain", .text = ""})},
      {"preview-binary", to_json_text(FilePreview{.path = "/b",
                                                  .kind = "binary",
                                                  .mime = "application/octet-stream",
                                                  .hex_lines = {"00000000  00 ff"},
                                                  .warnings = {"w"}})},
      {"snapshots", to_json_text(std::vector<SnapshotInfo>{{.name = "s", .xid = 5, .create_time_iso = "2024"}})},
      {"snapshots-none", to_json_text(std::vector<SnapshotInfo>{})},
      {"integrity", to_json_text(integrity)},
      {"drive-started", to_json_text(DriveStartResult{.info = drive, .token = "t"})},
      {"drives", to_json_text(std::vector<DriveInfo>{drive})},
      {"disks", to_json_text(disks)},
      {"disks-none", to_json_text(DiskScan{.os = "linux"})},
      {"app-info", to_json_text(AppInfo{.version = "1.2.3", .build = "123", .capabilities = capabilities})},
      {"attach", to_json_text(AttachResult{.mounted = true, .target = "dav://127.0.0.1:1/", .message = "m"})},
      {"replace-plan", to_json_text(ReplacePlan{.folder = "f", .paths = {"a.txt", "d/b.txt"}})},
  };
}

// Reads the file as raw bytes, so line ends are not translated on Windows. One final newline,
// which editors like to add, is dropped, and a second one would stay and count as a difference. A
// file that cannot be opened yields an empty text, so the comparison fails under that name instead
// of the test stopping.
std::string golden_answer(const std::string& name) {
  std::ifstream file(std::filesystem::path(BRACKWEN_GOLDEN_ANSWERS) / (name + ".json"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

TEST(Answers, EachWritesItsGoldenText) {
  std::set<std::string> written;
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every answer
  // that differs.
  for (const auto& [name, text] : answers()) {
    EXPECT_EQ(text, golden_answer(name)) << name;
    written.insert(name);
  }
  // A golden text that no answer writes would keep the page's test green on its own.
  std::set<std::string> goldens;
  // Only the folder itself is listed, not folders below it, and the extension is cut off:
  // entry-symlink.json counts as entry-symlink. A stray file of another type counts as well and
  // fails the test.
  for (const auto& file : std::filesystem::directory_iterator(BRACKWEN_GOLDEN_ANSWERS))
    goldens.insert(file.path().stem().string());
  EXPECT_EQ(written, goldens);
}

// The sign and the size decide the kind, not the value alone: 0 is Unsigned but -0 is Signed. The
// first two numbers are the outer limits, 2^64 - 1 and -2^63, and the last is 2^64, one past what
// 64 bits hold, so it falls back to Double instead of being refused or wrapping round.
TEST(JsonValue, NumbersKeepTheirKind) {
  const auto parsed = JsonValue::parse(R"([18446744073709551615,-9223372036854775808,0,-0,1.5,18446744073709551616])");
  ASSERT_TRUE(parsed);
  const auto& items = parsed->items();
  EXPECT_EQ(items[0].type(), JsonValue::Type::Unsigned);
  EXPECT_EQ(items[0].unsigned_value(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(items[1].type(), JsonValue::Type::Signed);
  EXPECT_EQ(items[1].signed_value(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(items[2].type(), JsonValue::Type::Unsigned);
  EXPECT_EQ(items[3].type(), JsonValue::Type::Signed);
  EXPECT_EQ(items[4].type(), JsonValue::Type::Double);
  EXPECT_EQ(items[5].type(), JsonValue::Type::Double);
}

// The raw string hands the escapes to the parser undecoded. The pair d83d, de00 joins into one
// character: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, the four bytes F0 9F 98 80. A high or low
// half on its own becomes the replacement character EF BF BD, and the x after it is kept.
TEST(JsonValue, StringsDecodeEveryEscape) {
  const auto parsed = JsonValue::parse(R"(["\"\\\/\b\f\n\r\t\u00e7\ud83d\ude00", "\ud800x", "\udc00"])");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->items()[0].string(), "\"\\/\b\f\n\r\tç\xF0\x9F\x98\x80");
  EXPECT_EQ(parsed->items()[1].string(), "\xEF\xBF\xBDx");
  EXPECT_EQ(parsed->items()[2].string(), "\xEF\xBF\xBD");
}

TEST(JsonValue, RefusesWhatIsNotJson) {
  for (const char* text :
       {"", "{", "[1,]", "{\"a\"}", "01", "1.", "-", "\"a", "\"\t\"", "\"\\x\"", "tru", "{} x", "{'a':1}", "\"\\u12\""})
    EXPECT_FALSE(JsonValue::parse(text)) << text;
  // Nesting is limited to 64 levels. 65 opening and 65 closing brackets are refused; taking 128
  // characters from the second one on leaves 64 of each, which must still parse.
  std::string deep(65, '[');
  deep += std::string(65, ']');
  EXPECT_FALSE(JsonValue::parse(deep));
  EXPECT_TRUE(JsonValue::parse(deep.substr(1, 128)));
}

TEST(JsonValue, ASecretLeavesNothingInThePayload) {
  auto payload = JsonValue::parse(R"({"passphrase":"correct horse battery staple"})");
  ASSERT_TRUE(payload);
  // The arguments work on the payload itself, not on a copy, which is why taking the secret below
  // can empty the string inside it.
  const CommandArgs args("unlock_apfs_volume", *payload);
  const auto secret = args.secret_text("passphrase");
  ASSERT_TRUE(secret);
  EXPECT_EQ(std::string(secret->begin(), secret->end()), "correct horse battery staple");
  // Must be a reference: a copy would have a buffer of its own, and the check below would say
  // nothing about the payload's.
  const std::string& left = payload->find("passphrase")->string();
  EXPECT_TRUE(left.empty());
  // Looks over the whole capacity, not the size, because clearing a string only sets its length to
  // zero and leaves the old characters in the buffer.
  EXPECT_EQ(std::string_view(left.data(), left.capacity()).find_first_not_of('\0'), std::string_view::npos);
}

// Absent and null arguments both become "{}", and keys may come in any order. A call without a
// text cmd, one that is not an object, or one that ends too early gives no request.
TEST(CommandRequest, SplitsACallIntoItsOwnTextsAndWipesIt) {
  struct Case {
    const char* text;
    std::optional<CommandRequest> expected;
  };
  const Case cases[] = {
      {R"({"cmd":"get_app_info"})", CommandRequest{"get_app_info", "{}", std::nullopt}},
      {R"( {"args" : null, "cmd":"a"} )", CommandRequest{"a", "{}", std::nullopt}},
      {R"({"cmd":"unlock","args":{"passphrase":"p\u0041 q","volumeIndex": 1},"id":"x"})",
       CommandRequest{"unlock", R"({"passphrase":"p\u0041 q","volumeIndex": 1})", R"("x")"}},
      {R"({"cmd":"a","args":[1],"id":7})", CommandRequest{"a", "[1]", "7"}},
      {R"({"cmd":1})", std::nullopt},
      {R"({"args":{}})", std::nullopt},
      {R"(["cmd","a"])", std::nullopt},
      {R"({"cmd":"a","args":{"passphrase":"p"})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // Each case needs its own writable copy, since the call empties it; text stays whole for the
    // failure messages.
    std::string message = text;
    const auto request = take_command_request(message);
    // ASSERT, because the block below reads through expected whenever there is a request.
    ASSERT_EQ(request.has_value(), expected.has_value()) << text;
    if (request) {
      EXPECT_EQ(request->name, expected->name) << text;
      EXPECT_EQ(request->args_json, expected->args_json) << text;
      EXPECT_EQ(request->id_json, expected->id_json) << text;
    }
    // Also when the call is refused: a torn call may still hold a passphrase.
    EXPECT_TRUE(message.empty()) << text;
    EXPECT_EQ(std::string_view(message.data(), message.capacity()).find_first_not_of('\0'), std::string_view::npos)
        << text;
  }
}

}  // namespace
}  // namespace brackwen
