#include <gtest/gtest.h>

#include <limits>

#include "app/commands/arguments.h"
#include "app/commands/json_value.h"
#include "app/commands/record_json.h"
#include "app/commands/request.h"

namespace brackwen {
namespace {

TEST(RecordJson, AnEntryWritesEveryKeyInOrderWithNullForWhatIsAbsent) {
  const EntryRecord entry{.inode = 2,
                          .private_id = std::numeric_limits<uint64_t>::max(),
                          .name = "a\"b\\c\td\x01 ğ",
                          .path = "/a",
                          .kind = EntryKind::Symlink,
                          .mode = 0120755,
                          .permissions = "lrwxr-xr-x"};
  EXPECT_EQ(to_json_text(entry),
            R"({"inode":2,"privateId":18446744073709551615,"name":"a\"b\\c\td\u0001 ğ","path":"/a","kind":"symlink",)"
            R"("sizeBytes":0,"allocedBytes":0,"mode":41453,"permissions":"lrwxr-xr-x","uid":0,"gid":0,)"
            R"("createdIso":null,"modifiedIso":null,"accessedIso":null,"isCompressed":false,"compressionLabel":null,)"
            R"("symlinkTarget":null,"xattrCount":0})");
}

TEST(RecordJson, EmptyListsAndAbsentValuesKeepTheirKeys) {
  EXPECT_EQ(to_json_text(ContainerSummary{.uuid = "U", .source_kind = "raw"}),
            R"({"uuid":"U","blockSize":0,"blockCount":0,"totalBytes":0,"freeBytes":null,"usedBytes":null,)"
            R"("latestXid":0,"checkpointCount":0,"hasKeylocker":false,"sourceKind":"raw","volumes":[]})");
  EXPECT_EQ(to_json_text(EntryDetails{.nlink_or_children = -1, .internal_flags = 1ULL << 63}).substr(0, 9),
            R"({"entry":)");
  EXPECT_TRUE(to_json_text(EntryDetails{.nlink_or_children = -1, .internal_flags = 1ULL << 63})
                  .ends_with(R"("nlinkOrChildren":-1,"bsdFlags":0,"internalFlags":9223372036854775808,)"
                             R"("xattrs":[],"extents":[]})"));
  EXPECT_EQ(to_json_text(std::optional<OverlaySummary>()), "null");
  EXPECT_EQ(to_json_text(std::optional(OverlaySummary{.staging_dir = "/t"})),
            R"({"active":false,"stagingDir":"/t","changeCount":0,"changes":[]})");
  EXPECT_EQ(to_json_text(SpaceReport{.root_path = "/"}),
            R"({"rootPath":"/","totalBytes":0,"totalFiles":0,"totalDirs":0,"topFolders":[],"topFiles":[],)"
            R"("byExtension":[]})");
  EXPECT_EQ(to_json_text(ExportSummary{.destination = "/d"}),
            R"({"filesExported":0,"dirsCreated":0,"symlinksExported":0,"bytesWritten":0,"sha256":null,)"
            R"("destination":"/d","warnings":[]})");
}

TEST(RecordJson, NestedRecordsAndPercentages) {
  const SpaceReport report{.root_path = "/",
                           .top_files = {{.path = "/f", .name = "f", .size_bytes = 1, .file_count = 1, .percent = 100}},
                           .by_extension = {{.extension = ".txt", .count = 3, .total_bytes = 3, .percent = 100.0 / 3}}};
  EXPECT_EQ(to_json_text(report),
            R"({"rootPath":"/","totalBytes":0,"totalFiles":0,"totalDirs":0,"topFolders":[],)"
            R"("topFiles":[{"path":"/f","name":"f","sizeBytes":1,"fileCount":1,"percent":100.0}],)"
            R"("byExtension":[{"extension":".txt","count":3,"totalBytes":3,"percent":33.333333333333336}]})");
  const DriveStartResult drive{.info = {.id = "d1", .port = 18443, .url = "http://127.0.0.1:18443/"}, .token = "t"};
  EXPECT_EQ(to_json_text(drive),
            R"({"info":{"id":"d1","volumeIndex":0,"volumeName":"","snapshotName":null,"port":18443,)"
            R"("url":"http://127.0.0.1:18443/","username":"","requireAuth":false,"windowsCmd":"","linuxCmd":"",)"
            R"("macosCmd":""},"token":"t"})");
  const MutationResult change{
      .mode = "safe-overlay",
      .affected_path = "/a",
      .count = 1,
      .overlay = OverlaySummary{
          .active = true, .staging_dir = "/s", .change_count = 1, .changes = {{.path = "/a", .action = "mkdir"}}}};
  EXPECT_EQ(to_json_text(change),
            R"({"mode":"safe-overlay","affectedPath":"/a","count":1,"overlay":{"active":true,"stagingDir":"/s",)"
            R"("changeCount":1,"changes":[{"path":"/a","action":"mkdir","sizeBytes":0,"renamedFrom":null}]}})");
}

// Answers may be compared as text, so each record keeps every key, in its fixed order.
TEST(RecordJson, EveryOtherAnswerKeepsItsKeyOrder) {
  const SourceSummary source{
      .source_path = "/i.dmg",
      .source_kind = "udif-dmg",
      .partition_map = {.scheme = PartitionScheme::Mbr,
                        .sector_size = 512,
                        .total_size_bytes = std::numeric_limits<uint64_t>::max(),
                        .partitions = {{.index = 1, .name = "a\"\n", .is_apfs = true}}},
      .selected_partition_index = 1,
      .container = {.uuid = "U", .source_kind = "udif-dmg"},
      .checkpoints = {{.block_paddr = 1, .xid = 2, .checksum_valid = true, .volume_count = 1, .is_latest = true}}};
  const EntryDetails details{.xattrs = {{.name = "x", .size_bytes = 3, .is_inline = true, .preview_hex = "00"}},
                             .extents = {{.logical_offset = 0, .length_bytes = 4096, .phys_block = 7, .crypto_id = 9}}};
  const IntegrityReport integrity{.container_uuid = "U",
                                  .checks = {{.scope = "s", .status = "pass", .message = "m", .blocks_checked = 1}},
                                  .latest_xid = 2,
                                  .total_blocks_checked = 1,
                                  .healthy = true};
  const struct {
    std::string actual;
    std::string_view expected;
  } cases[] = {
      {to_json_text(source),
       R"({"sourcePath":"/i.dmg","sourceKind":"udif-dmg","partitionMap":{"scheme":"mbr","sectorSize":512,)"
       R"("diskGuid":null,"totalSizeBytes":18446744073709551615,"partitions":[{"index":1,"name":"a\"\n",)"
       R"("typeGuid":"","typeLabel":"","uniqueGuid":"","startLba":0,"endLba":0,"offsetBytes":0,"sizeBytes":0,)"
       R"("isApfs":true}]},"selectedPartitionIndex":1,"container":{"uuid":"U","blockSize":0,"blockCount":0,)"
       R"("totalBytes":0,"freeBytes":null,"usedBytes":null,"latestXid":0,"checkpointCount":0,"hasKeylocker":false,)"
       R"("sourceKind":"udif-dmg","volumes":[]},"checkpoints":[{"blockPaddr":1,"xid":2,"checksumValid":true,)"
       R"("volumeCount":1,"isLatest":true}]})"},
      {to_json_text(details).substr(to_json_text(details).find(R"("xattrs")")),
       R"("xattrs":[{"name":"x","sizeBytes":3,"inline":true,"previewUtf8":null,"previewHex":"00"}],)"
       R"("extents":[{"logicalOffset":0,"lengthBytes":4096,"physBlock":7,"cryptoId":9}]})"},
      {to_json_text(std::vector<SnapshotInfo>{{.name = "s", .xid = 5}}),
       R"([{"name":"s","xid":5,"extentrefTreeOid":0,"sblockOid":0,"createTimeIso":null,"changeTimeIso":null,)"
       R"("dataless":false}])"},
      {to_json_text(std::vector<SnapshotInfo>{}), "[]"},
      {to_json_text(integrity),
       R"({"healthy":true,"containerUuid":"U","latestXid":2,"totalBlocksChecked":1,"totalBlocksFailed":0,)"
       R"("checks":[{"scope":"s","status":"pass","blocksChecked":1,"blocksFailed":0,"message":"m"}]})"},
      {to_json_text(CloneSummary{.source_path = "/a", .destination_path = "/b", .bytes_copied = 1}),
       R"({"sourcePath":"/a","destinationPath":"/b","bytesCopied":1,"sha256":null})"},
      {to_json_text(FilePreview{.path = "/p", .kind = "text", .mime = "text/plain", .text = ""}),
       R"({"path":"/p","totalSize":0,"previewBytes":0,"kind":"text","mime":"text/plain","text":"","dataUrl":null,)"
       R"("hexLines":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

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
  std::string deep(65, '[');
  deep += std::string(65, ']');
  EXPECT_FALSE(JsonValue::parse(deep));
  EXPECT_TRUE(JsonValue::parse(deep.substr(1, 128)));
}

TEST(JsonValue, ASecretLeavesNothingInThePayload) {
  auto payload = JsonValue::parse(R"({"passphrase":"correct horse battery staple"})");
  ASSERT_TRUE(payload);
  const CommandArgs args("unlock_apfs_volume", *payload);
  const auto secret = args.secret_text("passphrase");
  ASSERT_TRUE(secret);
  EXPECT_EQ(std::string(secret->begin(), secret->end()), "correct horse battery staple");
  const std::string& left = payload->find("passphrase")->string();
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(std::string_view(left.data(), left.capacity()).find_first_not_of('\0'), std::string_view::npos);
}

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
    std::string message = text;
    const auto request = take_command_request(message);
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
