// A folder far below a host folder, whose path is longer than the system takes whole, reads as any other: through the
// commands and through the drive.

#include "../webdav/dav_client.h"
#include "app/mounted/host_copies.h"
#include "app/mounted/host_reads.h"
#include "app/mounted/host_writes.h"
#include "app/webdav/drive_registry.h"
#include "brackwen-base/bytes.h"
#include "brackwen-base/encoding.h"
#include "brackwen-base/sha256.h"
#include "mounted_folder.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test::must;

TEST(DeepHostPaths, ThirtyFoldersOfTwoHundredBytesReadThroughEveryCommandAndTheDrive) {
  const test::MountedFolder volume;
  // Each level adds 201 bytes, the name and a slash, so the folder's path is 6030 bytes and the
  // file's 6039. Linux takes at most 4096 in one call, while a single name of 200 stays within its
  // limit of 255.
  const test::DeepFolders deep(volume.root, 30, 200);
  deep.write_text("deep.txt", "deepest");
  const std::string folder = deep.path();
  const std::string file = folder + "/deep.txt";
  ASSERT_GT(file.size(), 6000U);
  const MountedSource& source = *volume.source;

  const std::vector<EntryRecord> listed = must(mounted_list_dir(source, 0, folder));
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].path, file);
  EXPECT_EQ(must(mounted_stat_entry(source, 0, file)).entry.size_bytes, 7U);
  EXPECT_EQ(must(mounted_stat_entry(source, 0, folder)).entry.kind, EntryKind::Directory);
  const MountedPreview preview = must(mounted_preview_read(source, 0, file, 0, [](auto) { return 100; }));
  EXPECT_EQ(chars_of(preview.bytes), "deepest");

  const test::TempFolder out;
  EXPECT_EQ(must(mounted_export_path(source, 0, file, out / "file", true)).sha256,
            hex_lower(sha256(bytes_of("deepest"))));
  EXPECT_EQ(test::read_text(out / "file/deep.txt"), "deepest");
  EXPECT_EQ(must(mounted_export_path(source, 0, folder, out / "folder", false)).files_exported, 1U);
  // The export names its copy after the last folder alone, so this path is short enough for
  // ordinary calls.
  EXPECT_EQ(test::read_text(out / "folder" / deep.names().back() / "deep.txt"), "deepest");

  EXPECT_TRUE(mounted_save_text_file(source, 0, folder + "/saved.txt", "saved"));
  // Read through `deep`, because an ordinary open of the whole path would be refused as too long.
  EXPECT_EQ(deep.read_text("saved.txt"), "saved");

  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(volume.root, 0, "Data", 0, false)).info.port;
  // The path goes into the request and is compared with the answer as it stands, which works only
  // while the names need no percent-encoding.
  const test::HttpAnswer got = test::ask(port, "GET", file);
  EXPECT_EQ(got.status, "200 OK");
  EXPECT_EQ(got.body, "deepest");
  // Depth 1 asks for the folder and its direct children, so saved.txt, written above, has to be
  // listed beside deep.txt.
  const test::HttpAnswer found = test::ask(port, "PROPFIND", folder + "/", {"Depth: 1"});
  EXPECT_EQ(found.status, "207 Multi-Status");
  EXPECT_NE(found.body.find("<D:href>" + file + "</D:href>"), std::string::npos);
  EXPECT_NE(found.body.find("<D:href>" + folder + "/saved.txt</D:href>"), std::string::npos);
}

}  // namespace
}  // namespace brackwen
