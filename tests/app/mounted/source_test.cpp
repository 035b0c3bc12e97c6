/*
 * Checks how a path or disk identifier becomes an open source, and what that source then says of
 * its volumes. A path to a folder becomes a single volume without asking the host for disks; other
 * text is looked up in a disk scan, either the one passed in or one that the host discovers.
 * `NoDisks` stands in for the host, hands out a prepared scan and counts the requests, which shows
 * the route that was taken. Partition map, container summary and audit are then checked on the
 * opened source.
 */
#include "app/mounted/mounted_source.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include "app/mounted/host_writes.h"

#include "mounted_folder.h"

namespace brackwen {
namespace {

using test::error_of;
using test::must;
using test::TempFolder;

// A host whose scan is fixed when it is made, empty unless one is given. Opening and revealing
// succeed without doing anything.
class NoDisks final : public HostSystem {
 public:
  explicit NoDisks(DiskScan scan = {}) : scan_(std::move(scan)) {}
  DiskScan discover_disks() const override {
    ++discoveries;
    return scan_;
  }
  TextResult<void> open_entry(const HostPath&) const override { return {}; }
  TextResult<void> reveal_entry(const HostPath&) const override { return {}; }
  std::string eject_advice(std::string_view) const override { return {}; }

  // Mutable because `discover_disks` is const and the tests hold the host as const.
  mutable int discoveries = 0;

 private:
  DiskScan scan_;
};

TEST(MountedSource, AFolderIsOneDataVolumeRootedThere) {
  const TempFolder folder;
  std::filesystem::create_directories(folder / "Mac");
  const NoDisks host;
  // No scan is passed, so a lookup among disks would have to call the host; the count of 0 shows
  // that an existing folder needs none.
  const auto source = must(open_mounted_source((folder / "Mac").string(), nullptr, host));
  EXPECT_EQ(host.discoveries, 0);
  ASSERT_EQ(source->volumes().size(), 1U);
  const MountedVolume& volume = source->volumes()[0];
  EXPECT_EQ(volume.name, "Mac");
  EXPECT_EQ(volume.role, "Data");
  EXPECT_EQ(volume.mount_point, folder / "Mac");
  // The role follows the path: "/" is the system volume, while the folder above is a data volume.
  EXPECT_EQ(must(open_mounted_source("/", nullptr, host))->volumes()[0].role, "System");
  // A trailing "." or "/" does not count as the name, so "Mac/./" is still "Mac". Text that ends
  // in ".." gets the same name as the root.
  for (const auto& [text, name] :
       std::vector<std::pair<std::string, std::string>>{{"/", "Macintosh HD"},
                                                        {"/.", "Macintosh HD"},
                                                        {(folder / "Mac/.").string(), "Mac"},
                                                        {(folder / "Mac/./").string(), "Mac"},
                                                        {(folder / "Mac/..").string(), "Macintosh HD"}}) {
    EXPECT_EQ(must(open_mounted_source(text, nullptr, host))->volumes()[0].name, name) << text;
  }
  EXPECT_EQ(error_of(source->volume_at(1)), "Volume index 1 not found");

  // A folder has no partition table or container of its own to read, so the summary presents one
  // partition that holds one volume, with fixed labels.
  const SourceSummary summary = mounted_source_summary(*source);
  EXPECT_EQ(summary.source_path, (folder / "Mac").string());
  EXPECT_EQ(summary.source_kind, "mounted-apfs");
  EXPECT_EQ(summary.selected_partition_index, 1U);
  EXPECT_EQ(summary.partition_map.sector_size, 4096U);
  ASSERT_EQ(summary.partition_map.partitions.size(), 1U);
  EXPECT_EQ(summary.partition_map.partitions[0].type_label, "Apple APFS (Mounted OS Volume)");
  EXPECT_EQ(summary.container.uuid, "MOUNTED-APFS");
  // The sizes are not known for a folder: the total is 0, and the free space is absent rather than
  // 0, so it cannot be taken for a full disk.
  EXPECT_EQ(summary.container.total_bytes, 0U);
  EXPECT_EQ(summary.container.free_bytes, std::nullopt);
  ASSERT_EQ(summary.container.volumes.size(), 1U);
  EXPECT_EQ(summary.container.volumes[0].oid, 1U);
  EXPECT_EQ(summary.container.volumes[0].formatted_by, "macOS Mounted APFS");
  EXPECT_TRUE(summary.checkpoints.empty());

  // The audit of a folder comes down to a single check, which is also the only block counted.
  const IntegrityReport report = must(mounted_integrity_report(*source));
  EXPECT_TRUE(report.healthy);
  EXPECT_EQ(report.total_blocks_checked, 1U);
  ASSERT_EQ(report.checks.size(), 1U);
  EXPECT_EQ(report.checks[0].status, "pass");
}

// ext4 and tmpfs compare names byte for byte, so a name that differs from another only in case is a name of its own:
// the volume says so, which is what the page asks before it refuses a name as taken, and the file is made.
TEST(MountedSource, AFolderReportsTheCaseRuleOfItsOwnFileSystem) {
  const TempFolder folder;
  // The keyword `struct` is needed, since the function `statfs` hides the type of the same name.
  struct statfs file_system {};
  ASSERT_EQ(::statfs(folder.path().c_str(), &file_system), 0);
  if (file_system.f_type != EXT4_SUPER_MAGIC) GTEST_SKIP() << "the temporary folder is not on ext4";
  std::vector<std::filesystem::path> roots = {folder / "ext4"};
  std::filesystem::create_directories(roots.back());
  // The second file system is optional: where it cannot be mounted, the ext4 folder is still
  // tested.
  auto tmpfs = test::TmpfsMount::at(folder / "tmpfs");
  if (tmpfs) roots.push_back(folder / "tmpfs");
  for (const std::filesystem::path& root : roots) {
    SCOPED_TRACE(root);
    test::write_text(root / "ren-a.txt", "lower");
    const NoDisks host;
    const auto source = must(open_mounted_source(root.string(), nullptr, host));
    EXPECT_FALSE(source->volumes()[0].is_case_insensitive);
    EXPECT_FALSE(mounted_source_summary(*source).container.volumes[0].is_case_insensitive);
    // "ren-a.txt" exists already, so this succeeds only if the two spellings are taken as
    // different names. The result is the number of bytes written, 5 for "upper".
    EXPECT_EQ(must(mounted_create_text_file(*source, 0, "/REN-A.txt", "upper")), 5U);
    EXPECT_EQ(test::read_text(root / "ren-a.txt"), "lower");
    EXPECT_EQ(test::read_text(root / "REN-A.txt"), "upper");
  }
}

TEST(MountedSource, ASparseBundleIsNoFolderVolume) {
  const TempFolder folder;
  // A regular file called Info.plist is enough to mark a bundle, whatever it contains.
  test::write_text(folder / "bundle/Info.plist", "");
  std::filesystem::create_directories(folder / "odd/Info.plist");
  const NoDisks host;
  // The folder exists but is not opened as one. Its path goes on to the disk lookup, which asks
  // the host once and finds nothing there.
  EXPECT_EQ(error_of(open_mounted_source((folder / "bundle").string(), nullptr, host)),
            fmt::format("No mounted APFS volumes found for '{}'.", (folder / "bundle").string()));
  EXPECT_EQ(host.discoveries, 1);
  EXPECT_TRUE(open_mounted_source((folder / "odd").string(), nullptr, host)) << "a folder Info.plist is no bundle";
}

TEST(MountedSource, ADiskOpensAsItsMountedApfsVolumesInRankOrder) {
  const TempFolder folder;
  // No folder is made for "gone", so the partition that claims to be mounted there has a mount
  // point that does not exist.
  for (const char* name : {"backup", "preboot", "other"}) std::filesystem::create_directories(folder / name);
  const auto mounted = [&](const char* name) { return (folder / name).string(); };
  // Of the six partitions on disk2, three must become volumes. "EFI" is neither APFS nor mounted,
  // "Gone" has no folder behind it, and "Plain" is mounted but not APFS.
  DiskScan scan{
      .disks = {{.identifier = "disk1", .device_path = "/dev/disk1", .model = "Stick"},
                {.identifier = "disk2",
                 .device_path = "/dev/disk2",
                 .model = "Passport",
                 .size_bytes = 10'000'000,
                 .has_apfs = true,
                 .partitions = {
                     {.identifier = "disk2p1", .name = "EFI", .fs_type = "vfat", .size_bytes = 4095},
                     {.identifier = "disk2p2",
                      .name = "Preboot",
                      .fs_type = "Apple APFS",
                      .size_bytes = 8191,
                      .mount_point = mounted("preboot"),
                      .is_apfs = true},
                     {.identifier = "disk2p3", .name = "Other", .mount_point = mounted("other"), .is_apfs = true},
                     {.identifier = "disk2p4", .name = "Gone", .mount_point = mounted("gone"), .is_apfs = true},
                     {.identifier = "disk2p5", .name = "Backup", .mount_point = mounted("backup"), .is_apfs = true},
                     {.identifier = "disk2p6", .name = "Plain", .mount_point = mounted("backup")},
                 }}}};
  const auto scanned = std::make_shared<const DiskScan>(scan);
  const NoDisks host;
  // The identifier of one partition opens its whole disk, so the source also has the volumes of
  // the partitions beside it.
  const auto source = must(open_mounted_source("disk2p5", scanned, host));
  EXPECT_EQ(host.discoveries, 0) << "the scan given is used";
  EXPECT_EQ(source->source_path(), "Passport (/dev/disk2)");
  std::vector<std::string> names;
  for (const MountedVolume& volume : source->volumes()) names.push_back(fmt::format("{}{}", volume.index, volume.name));
  // Indexes are given after the ranking. "Other" and "Backup" share a rank and keep their order
  // from the scan; "Preboot" comes first in the scan but last here.
  EXPECT_EQ(names, (std::vector<std::string>{"0Other", "1Backup", "2Preboot"})) << "system volumes last";
  EXPECT_EQ(source->volumes()[0].role, "User / Data");

  const PartitionMap& map = source->partition_map();
  ASSERT_EQ(map.partitions.size(), 6U) << "every partition is in the map";
  // Sizes become whole blocks of 4096 bytes, rounded down: 4095 gives 0 and 8191 gives 1.
  EXPECT_EQ(map.partitions[0].end_lba, 0U);
  EXPECT_EQ(map.partitions[1].end_lba, 1U);
  // An APFS partition gets the APFS type GUID, whatever its `fs_type` says; the other one keeps
  // its `fs_type` text in that field.
  EXPECT_EQ(map.partitions[1].type_guid, kApfsTypeGuid);
  EXPECT_EQ(map.partitions[0].type_guid, "vfat");
  EXPECT_EQ(mounted_source_summary(*source).container.block_count, 10'000'000U / 4096);

  // Identifiers are compared with case, so the upper-case spelling finds no disk.
  EXPECT_EQ(error_of(open_mounted_source("DISK2P5", scanned, host)), "No mounted APFS volumes found for 'DISK2P5'.");
  EXPECT_EQ(error_of(open_mounted_source("/dev/disk1", scanned, host)),
            "'Stick' (/dev/disk1) is not formatted as Apple APFS.");
  // Leaves "EFI" and an unmounted "Preboot": the disk is still APFS but has no volume to open.
  // `scanned` holds its own copy, so the source opened above is not touched.
  scan.disks[1].partitions.resize(2);
  scan.disks[1].partitions[1].mount_point.reset();
  EXPECT_EQ(error_of(open_mounted_source("disk2", std::make_shared<const DiskScan>(scan), host)),
            "APFS disk 'Passport' is not currently mounted by macOS, and reading raw '/dev/disk2' requires elevated "
            "privileges (sudo).");
}

TEST(MountedSource, VolumesRankByWhereTheyAreMounted) {
  // Name, mount point and expected rank; a lower rank comes first. The mount point "/" outweighs
  // the name, so "Preboot" there has rank 1, while under "/Volumes" the same name sends it to rank
  // 4.
  const std::vector<std::tuple<std::string, std::string, uint32_t>> cases = {
      {"Backup", "/Volumes/Backup", 0},    {"Preboot", "/", 1},
      {"Data", "/System/Volumes/Data", 2}, {"Stick", "E:", 3},
      {"Preboot", "/Volumes/Preboot", 4},  {"VM", "/System/Volumes/VM", 4}};
  for (const auto& [name, mount_point, rank] : cases) {
    EXPECT_EQ(mounted_volume_rank({.name = name, .mount_point = mount_point}), rank) << name << " at " << mount_point;
  }
}

}  // namespace
}  // namespace brackwen
