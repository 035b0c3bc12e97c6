/*
 * Tests how lsblk's JSON becomes a list of disks and how files are opened and shown through
 * desktop programs. A recorded runner returns prepared answers, so the tests check both the
 * arguments that were sent and the handling of each exit code. Where lsblk tells no partition
 * types, a probe supplies the device's own partition map, and the tests pass a function for it.
 * One test uses a real loop device and real processes, and is skipped where no such device can be
 * made.
 */
#include "app/host/linux_host.h"

#include "brackwen-block/open_source.h"
#include "brackwen-platform/read_only_file.h"
#include "recorded_runner.h"
#include "support/host_files.h"
#include "support/image_builder/image_builder.h"
#include "support/loop_device.h"
#include "support/results.h"

namespace brackwen {
namespace {

using test::error_of;
using test::RecordedRunner;

// As lsblk answers on a desktop that keeps a device database.
constexpr std::string_view kDesktopAnswer = R"({"blockdevices":[
  {"name":"nvme0n1","path":"/dev/nvme0n1","type":"disk","size":512110190592,"model":"Samsung SSD 980 ","tran":"nvme",
   "rm":false,"hotplug":false,"pttype":"gpt","parttype":null,"fstype":null,"label":null,"partlabel":null,
   "mountpoint":null,"children":[
     {"name":"nvme0n1p1","path":"/dev/nvme0n1p1","type":"part","size":536870912,"pttype":"gpt",
      "parttype":"c12a7328-f81f-11d2-ba4b-00a0c93ec93b","fstype":"vfat","mountpoint":"/boot/efi"},
     {"name":"nvme0n1p2","path":"/dev/nvme0n1p2","type":"part","size":511571197952,"fstype":"crypto_LUKS",
      "parttype":"0fc63daf-8483-4772-8e79-3d69d8477de4","children":[
        {"name":"root","path":"/dev/mapper/root","type":"crypt","size":511554420736,"fstype":"ext4","mountpoint":"/"}]}]},
  {"name":"sdb","path":"/dev/sdb","type":"disk","size":"2000398934016","model":"My Passport","tran":"usb","rm":"1",
   "hotplug":"1","pttype":"gpt","children":[
     {"name":"sdb1","path":"/dev/sdb1","type":"part","size":209715200,"parttype":"c12a7328-f81f-11d2-ba4b-00a0c93ec93b",
      "fstype":"vfat","partlabel":"EFI System Partition"},
     {"name":"sdb2","path":"/dev/sdb2","type":"part","size":1999988871168,
      "parttype":"7c3457ef-0000-11aa-aa11-00306543ecac","fstype":"apfs","mountpoint":"/media/me/Backup"}]},
  {"name":"sr0","path":"/dev/sr0","type":"rom","size":1073741312},
  {"name":"loop3","path":"/dev/loop3","type":"loop","size":0},
  {"name":"loop4","path":"/dev/loop4","type":"loop","size":4153344,"fstype":"apfs","label":"apfs_test"}
]})";

// Parses an answer without running a program. A test that passes no probe gets one that finds no
// map, which keeps it off the machine's real devices.
DiskScan scan_of(std::string_view json, const PartitionProbe& probe = {}) {
  const PartitionProbe none = [](const std::string&) { return std::nullopt; };
  return read_lsblk_disks(ProcessOutcome{0, std::string(json), {}}, probe ? probe : none);
}

TEST(LinuxDisks, ReadsDisksPartitionsAndImagesFromLsblk) {
  auto runner = std::make_shared<RecordedRunner>();
  runner->answer(0, std::string(kDesktopAnswer));
  const DiskScan scan = LinuxHost(runner).discover_disks();
  EXPECT_EQ(runner->requests().at(0).program, "lsblk");
  EXPECT_EQ(scan.os, "linux");
  EXPECT_EQ(scan.elevated_hint, kDiskPermissionHint);
  // Of five devices, sr0 drops out by its type and loop3 by its size of 0. The order of the rest
  // is kept: nvme0n1, sdb, loop4.
  ASSERT_EQ(scan.disks.size(), 3U) << "a drive for discs and an empty loop device are left out";

  const DiskInfo& system = scan.disks[0];
  // The answer has a space after 980, which must be trimmed.
  EXPECT_EQ(system.model, "Samsung SSD 980");
  EXPECT_TRUE(system.is_internal);
  EXPECT_FALSE(system.is_removable || system.has_apfs);
  // The first mount point in partition order wins. The root file system is mounted too, but one
  // level deeper, inside the encrypted second partition.
  EXPECT_EQ(system.primary_mount_point, "/boot/efi");
  EXPECT_EQ(system.partitions.at(1).fs_type, "crypto_LUKS");

  const DiskInfo& usb = scan.disks[1];
  EXPECT_EQ(usb.size_bytes, 2000398934016U) << "older versions write numbers as strings";
  // Here rm and hotplug are the text "1", while the first disk has plain false. Both forms have to
  // be read as flags.
  EXPECT_TRUE(usb.is_removable);
  EXPECT_FALSE(usb.is_internal);
  EXPECT_TRUE(usb.has_apfs);
  ASSERT_EQ(usb.partitions.size(), 2U);
  EXPECT_EQ(usb.partitions[0].name, "EFI System Partition");
  const DiskPartitionInfo& apfs = usb.partitions[1];
  EXPECT_EQ(apfs.identifier, "sdb2");
  EXPECT_EQ(apfs.device_path, "/dev/sdb2") << "a partition opens by its own device";
  // sdb2 has neither a label nor a partition label, so its name is made from its type and number.
  // sdb1 has a partition label and keeps it.
  EXPECT_EQ(apfs.name, "Apple APFS (Partition 2)");
  EXPECT_EQ(apfs.fs_type, "Apple APFS");
  EXPECT_EQ(apfs.mount_point, "/media/me/Backup");
  // The APFS partition gives the volume name, although the EFI partition comes first and has a
  // name as well.
  EXPECT_EQ(usb.primary_volume_name, apfs.name);

  // loop4 has no children but carries a file system itself. Its one partition therefore repeats
  // the disk's own path and takes the label as its name.
  const DiskInfo& image = scan.disks[2];
  EXPECT_TRUE(image.is_disk_image);
  EXPECT_FALSE(image.is_internal);
  EXPECT_TRUE(image.has_apfs) << "a container without a partition map is its own one partition";
  ASSERT_EQ(image.partitions.size(), 1U);
  EXPECT_EQ(image.partitions[0].device_path, "/dev/loop4");
  EXPECT_EQ(image.partitions[0].name, "apfs_test");
}

TEST(LinuxDisks, WithoutADeviceDatabaseTheDevicesOwnMapTellsWhereApfsLies) {
  // No entry has a file system or a partition type, so lsblk alone cannot tell where APFS lies.
  // The four devices cover a map that the kernel did not split, one that it split in part, no map
  // at all, and a bare container.
  constexpr std::string_view kBare = R"({"blockdevices":[
    {"name":"loop0","path":"/dev/loop0","type":"loop","size":1048576},
    {"name":"loop1","path":"/dev/loop1","type":"loop","size":1048576,"children":[
      {"name":"loop1p1","path":"/dev/loop1p1","type":"part","size":4096}]},
    {"name":"vda","path":"/dev/vda","type":"disk","size":1048576,"mountpoint":"/"},
    {"name":"loop2","path":"/dev/loop2","type":"loop","size":1048576}]})";
  std::vector<std::string> probed;
  // Records the paths in order, which shows that each disk is probed once and that the listed
  // partition loop1p1 is not probed.
  const auto probe = [&](const std::string& path) -> std::optional<PartitionMap> {
    probed.push_back(path);
    if (path == "/dev/vda") return std::nullopt;
    // A raw container has a scheme but an empty partition list, so its one partition has to come
    // from the scheme.
    if (path == "/dev/loop2") return PartitionMap{.scheme = PartitionScheme::RawApfs};
    // loop0 and loop1 share this map: EFI is number 1 and APFS number 2.
    PartitionMap map{.scheme = PartitionScheme::Gpt};
    map.partitions.push_back({.index = 1, .name = "EFI", .type_label = "EFI System", .size_bytes = 4096});
    map.partitions.push_back(
        {.index = 2, .name = "Mac", .type_label = "Apple APFS", .size_bytes = 8192, .is_apfs = true});
    return map;
  };
  const DiskScan scan = scan_of(kBare, probe);
  EXPECT_EQ(probed, (std::vector<std::string>{"/dev/loop0", "/dev/loop1", "/dev/vda", "/dev/loop2"}));
  ASSERT_EQ(scan.disks.size(), 4U);

  const DiskInfo& whole = scan.disks[0];
  ASSERT_EQ(whole.partitions.size(), 2U) << "partitions that the kernel did not split off open through the disk";
  // The identifier joins the device name and the number in the map: loop0 and 2 give loop0p2. The
  // kernel listed no device of that name, so the path remains the disk's.
  EXPECT_EQ(whole.partitions[1].identifier, "loop0p2");
  EXPECT_EQ(whole.partitions[1].device_path, "/dev/loop0");
  EXPECT_TRUE(whole.partitions[1].is_apfs);
  EXPECT_TRUE(whole.has_apfs);

  // The kernel lists number 1 alone, which keeps its own device path, and number 2 is added from
  // the map. Two entries and not three show that the lists are merged.
  const DiskInfo& split = scan.disks[1];
  ASSERT_EQ(split.partitions.size(), 2U);
  EXPECT_EQ(split.partitions[0].device_path, "/dev/loop1p1");
  EXPECT_FALSE(split.partitions[0].is_apfs);
  EXPECT_EQ(split.partitions[1].identifier, "loop1p2");

  EXPECT_TRUE(scan.disks[2].is_internal) << "it holds the running system";
  EXPECT_FALSE(scan.disks[2].has_apfs);

  const DiskInfo& bare = scan.disks[3];
  ASSERT_EQ(bare.partitions.size(), 1U) << "a container without a map is its own one partition";
  EXPECT_EQ(bare.partitions[0].device_path, "/dev/loop2");
  EXPECT_TRUE(bare.has_apfs);
}

TEST(LinuxDisks, AFailedQueryHasNoDisks) {
  // Covers empty text, JSON of the wrong kind, a device list that is an object, and list items
  // that are no devices. Each has to end in an empty list.
  for (const auto* output : {"", "null", "[]", R"({"blockdevices":{}})", R"({"blockdevices":[1, "x"]})"}) {
    EXPECT_TRUE(scan_of(output).disks.empty()) << output;
  }
  // The text is the full desktop answer, so the exit code 1 alone empties the list.
  EXPECT_TRUE(read_lsblk_disks(ProcessOutcome{1, std::string(kDesktopAnswer), {}}, {}).disks.empty());
}

TEST(LinuxDisks, AnImageOnALoopDeviceIsFoundAndOpensByItsDevicePath) {
  const test::TempFolder folder;
  test::ImageBuilder builder;
  builder.volume("Loop").file("/hello.txt", "hello");
  // The partition table puts the container inside a partition, so finding it takes more than
  // looking at the start of the device.
  test::save_bytes(folder / "disk.img", test::wrap_in_gpt(builder.build().bytes));
  const auto device = test::LoopDevice::attach(folder / "disk.img");
  if (!device) GTEST_SKIP() << "no loop device can be made here";

  const DiskScan scan = LinuxHost(std::make_shared<SystemProcessRunner>()).discover_disks();
  // The machine's own disks are listed too, so the device is looked up by its path and not by an
  // index.
  const auto found = std::find_if(scan.disks.begin(), scan.disks.end(),
                                  [&](const DiskInfo& disk) { return disk.device_path == device->path().string(); });
  ASSERT_NE(found, scan.disks.end()) << "lsblk lists " << device->path();
  EXPECT_TRUE(found->is_disk_image);
  EXPECT_TRUE(found->has_apfs);
  const auto apfs = std::find_if(found->partitions.begin(), found->partitions.end(),
                                 [](const DiskPartitionInfo& partition) { return partition.is_apfs; });
  ASSERT_NE(apfs, found->partitions.end());

  const auto source = test::must(open_source(apfs->device_path));
  EXPECT_EQ(source->kind_name(), "block-device");
  // The path may be the partition's own device or, where the kernel made none, the whole disk. The
  // scan has to find APFS through either of them.
  const PartitionMap map = test::must(scan_partitions(*source));
  EXPECT_TRUE(std::any_of(map.partitions.begin(), map.partitions.end(), [](const auto& p) { return p.is_apfs; }));
}

TEST(LinuxShell, OpensWithXdgOpenAndReportsItsExitCode) {
  auto runner = std::make_shared<RecordedRunner>();
  // The three answers serve the three calls below in order: success, exit code 4, and a program
  // that cannot be started.
  runner->answer(0).answer(4).answer(fail(HostError(std::errc::no_such_file_or_directory)));
  const LinuxHost host(runner);
  EXPECT_TRUE(host.open_entry("/media/me/Backup/a b.txt"));
  EXPECT_EQ(runner->requests().at(0).program, "xdg-open");
  // The path with a space stays one argument.
  EXPECT_EQ(runner->requests().at(0).arguments, std::vector<std::string>{"/media/me/Backup/a b.txt"});
  EXPECT_EQ(error_of(host.open_entry("/x")), "xdg-open başarısız oldu (kod 4).");
  // A program that cannot be started is reported as 127, the code by which a shell says that a
  // command was not found.
  EXPECT_EQ(error_of(host.open_entry("/x")), "xdg-open başarısız oldu (kod 127).");
}

TEST(LinuxShell, RevealsThroughTheFileManagerOrElseOpensTheFolder) {
  auto runner = std::make_shared<RecordedRunner>();
  runner->answer(0);
  const LinuxHost host(runner);
  ASSERT_TRUE(host.reveal_entry("/home/me/it's a, b.txt"));
  const ProcessRequest shown = runner->requests().at(0);
  EXPECT_EQ(shown.program, "gdbus");
  ASSERT_GE(shown.arguments.size(), 2U);
  // The list is passed as text in single quotes, so a bare apostrophe would end the string early;
  // it becomes %27 and the comma %2C. Counting from the end leaves the arguments before it open.
  EXPECT_EQ(shown.arguments.end()[-2], "['file:///home/me/it%27s%20a%2C%20b.txt']");
  EXPECT_EQ(shown.arguments.end()[-1], "");

  // The file manager's failure leads to opening the parent folder. Requests add up over the test:
  // 0 is the first call, 1 the failed attempt and 2 the fallback.
  runner->answer(1).answer(0);
  EXPECT_TRUE(host.reveal_entry("/home/me/a.txt"));
  EXPECT_EQ(runner->requests().at(2).program, "xdg-open");
  EXPECT_EQ(runner->requests().at(2).arguments, std::vector<std::string>{"/home/me"});

  // Here the fallback runs and fails with code 3. Below, one answer is queued for two programs, so
  // the fallback cannot even be started, and that has its own message.
  runner->answer(1).answer(3);
  EXPECT_EQ(error_of(host.reveal_entry("/home/me/a.txt")), "Dosya yöneticisi komutu başarısız oldu.");
  runner->answer(1);
  EXPECT_THAT(error_of(host.reveal_entry("/home/me/a.txt")), testing::StartsWith("Dosya yöneticisi açılamadı: "));
}

TEST(LinuxShell, FileUrisEncodeEveryByteThatCouldEndOrSplitThem) {
  // The letter ü is two bytes in UTF-8 and each is encoded by itself, as %C3%BC. Slashes stay
  // because they separate folders, and the percent sign becomes %25 so that decoding gives it
  // back.
  EXPECT_EQ(file_uri("/a b/ü'\"]\\,%"), "file:///a%20b/%C3%BC%27%22%5D%5C%2C%25");
  // Letters, digits and the marks - . _ ~ are unreserved in URIs and need no encoding.
  EXPECT_EQ(file_uri("/x-y_z.~1"), "file:///x-y_z.~1");
}

}  // namespace
}  // namespace brackwen
