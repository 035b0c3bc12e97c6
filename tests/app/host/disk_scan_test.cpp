/*
 * Pins the JSON text of a disk scan as one whole string, so a renamed, moved or missing key fails
 * the test. The scan is built by hand, and the summary is derived for the first disk alone, which
 * shows both filled and default values.
 */
#include "app/host/disk_scan.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

TEST(DiskScanJson, WritesEveryKeyInOrderWithNullForWhatIsAbsent) {
  DiskScan scan{.os = "windows", .elevated_hint = "hint"};
  // The size is the largest unsigned 64-bit number. A writer that went through a signed or
  // floating type would change its digits.
  scan.disks.push_back({.identifier = "PhysicalDrive2",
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
  // Has to run after the partitions are in place, since it draws on them: hasApfs becomes true and
  // the volume name is the partition's. The mount point stays null because the partition has none.
  derive_disk_summary(scan.disks[0]);
  // Without a derived summary the primaries stay null. Missing texts are written as empty strings
  // and the missing size as 0, not as null.
  scan.disks.push_back({.identifier = "PhysicalDrive0", .device_path = R"(\\.\PhysicalDrive0)"});

  // The adjacent literals join into one line. JSON doubles each backslash, so the two at the start
  // of a device path become four.
  EXPECT_EQ(disk_scan_json(scan),
            R"json({"os":"windows","elevatedHint":"hint","disks":[{"identifier":"PhysicalDrive2",)json"
            R"json("devicePath":"\\\\.\\PhysicalDrive2","model":"Passport","transport":"USB",)json"
            R"json("sizeBytes":18446744073709551615,"isInternal":false,"isRemovable":true,"isDiskImage":false,)json"
            R"json("isSynthesized":false,"hasApfs":true,"primaryMountPoint":null,)json"
            R"json("primaryVolumeName":"Apple APFS (Partition 1)","partitions":[{"identifier":"disk2p1",)json"
            R"json("devicePath":"\\\\.\\PhysicalDrive2","name":"Apple APFS (Partition 1)","fsType":"Apple APFS",)json"
            R"json("sizeBytes":4096,"mountPoint":null,"isApfs":true,"isEncrypted":false}]},)json"
            R"json({"identifier":"PhysicalDrive0","devicePath":"\\\\.\\PhysicalDrive0","model":"","transport":"",)json"
            R"json("sizeBytes":0,"isInternal":false,"isRemovable":false,"isDiskImage":false,"isSynthesized":false,)json"
            R"json("hasApfs":false,"primaryMountPoint":null,"primaryVolumeName":null,"partitions":[]}]})json");
  EXPECT_EQ(disk_scan_json({.os = "linux"}), R"json({"os":"linux","elevatedHint":null,"disks":[]})json");
}

}  // namespace
}  // namespace brackwen
