/*
 * Tests the Windows host without needing Windows. The disk list comes from JSON that a PowerShell
 * script prints, and most disk tests feed such text straight to the parser. Explorer runs through
 * a recorded runner, and opening a file goes through a function that each test can supply, so
 * failures of both can be staged. The quoting of command lines is checked as plain text.
 */
#include "app/host/windows_host.h"

#include "brackwen-base/unicode.h"
#include "recorded_runner.h"
#include "support/results.h"

namespace brackwen {
namespace {

using test::error_of;
using test::RecordedRunner;

// The partition type of APFS, in capitals and with braces. A test below also uses it in lower
// case, so the comparison has to ignore case.
constexpr std::string_view kApfsGuid = "{7C3457EF-0000-11AA-AA11-00306543ECAC}";

DiskScan scan_of(std::string json, int exit_code = 0) {
  return read_windows_disks(ProcessOutcome{exit_code, std::move(json), {}});
}

TEST(WindowsDisks, AsksPowerShellForTheStorageCmdletsAsJson) {
  auto runner = std::make_shared<RecordedRunner>();
  // ConvertTo-Json writes a single piped item as a bare object without array brackets, so the
  // parser has to accept both forms.
  runner->answer(0, R"({"Number":0,"BusType":"NVMe"})");
  const DiskScan scan = WindowsHost(runner, {}).discover_disks();

  ASSERT_EQ(runner->requests().size(), 1U);
  const ProcessRequest request = runner->requests().at(0);
  EXPECT_EQ(request.program, "powershell");
  EXPECT_EQ(request.arguments,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", std::string(kWindowsDiskScript)}));
  // The length and both ends pin the script without repeating it. An edit that changes its length
  // needs a new number here.
  EXPECT_EQ(kWindowsDiskScript.size(), 560U);
  EXPECT_TRUE(kWindowsDiskScript.starts_with("\n$d = Get-Disk"));
  EXPECT_TRUE(kWindowsDiskScript.ends_with("ConvertTo-Json -Depth 4 -Compress\n"));
  ASSERT_EQ(scan.disks.size(), 1U) << "a single disk comes as an object";
  EXPECT_EQ(scan.disks[0].device_path, "\\\\.\\PhysicalDrive0");
}

TEST(WindowsDisks, AFailedOrStrangeAnswerHasNoDisksButKeepsTheHint) {
  // Most of these fail by their text: the wrong kind of JSON, nothing, extra text after the value,
  // a byte that is not UTF-8, or an array left open. {"Number":1} alone is well formed and fails
  // by its exit code 1.
  const std::vector<std::pair<std::string, int>> answers = {
      {"null", 0}, {"", 0},         {R"({"Number":1})", 1}, {R"({"Number":1} x)", 0},
      {"42", 0},   {"\"\xff\"", 0}, {"[{\"Number\":1", 0}};
  for (const auto& [output, exit_code] : answers) {
    const DiskScan scan = scan_of(output, exit_code);
    EXPECT_TRUE(scan.disks.empty()) << output;
    EXPECT_EQ(scan.os, "windows");
    EXPECT_EQ(scan.elevated_hint, kWindowsElevatedHint);
  }
  EXPECT_EQ(kWindowsElevatedHint.size(), 95U);
  // Here the process did not run at all, which has to end like a bad answer.
  EXPECT_TRUE(read_windows_disks(fail(HostError(std::errc::no_such_file_or_directory))).disks.empty());
  EXPECT_EQ(scan_of(" \t\r\n[{\"Number\":3}] \n").disks.size(), 1U) << "white space around the value is fine";
}

TEST(WindowsDisks, TheBusAndTheSystemFlagDecideInternalAndRemovable) {
  const DiskScan scan = scan_of(R"([{"Number":1,"BusType":"USB","IsSystem":false},{"Number":2,"BusType":"usb",
      "IsSystem":true},{"Number":3,"BusType":"SATA"},{"Number":4},{"Number":5,"BusType":"USB3"},"junk"])");
  ASSERT_EQ(scan.disks.size(), 6U);
  // Each pair is internal, then removable. The bus name ignores case but must match in full, so
  // usb is removable and USB3 is not. The system flag makes disk 2 internal while it stays
  // removable, and a missing bus counts as internal.
  const std::vector<std::pair<bool, bool>> internal_removable = {{false, true}, {true, true},  {true, false},
                                                                 {true, false}, {true, false}, {true, false}};
  for (size_t i = 0; i < scan.disks.size(); ++i) {
    EXPECT_EQ(scan.disks[i].is_internal, internal_removable[i].first) << i;
    EXPECT_EQ(scan.disks[i].is_removable, internal_removable[i].second) << i;
    EXPECT_FALSE(scan.disks[i].is_disk_image || scan.disks[i].is_synthesized);
  }
  EXPECT_EQ(scan.disks[3].transport, "Disk");
  EXPECT_EQ(scan.disks[3].model, "Physical Drive");
  EXPECT_EQ(scan.disks[5].identifier, "PhysicalDrive0") << "a value that is no object gives a disk of defaults";
}

TEST(WindowsDisks, PartitionsAreNamedByTypeAndNumber) {
  // Doubled braces are fmt's escape for single ones. The two {} take the APFS type in capitals and
  // in lower case, each with its own braces, and the fourth type has no braces and one digit too
  // many.
  const DiskScan scan = scan_of(fmt::format(
      R"({{"Number":2,"FriendlyName":"","Size":1000,"Partitions":[
        {{"PartitionNumber":1,"GptType":"{{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}}","Size":10,"DriveLetter":null}},
        {{"PartitionNumber":2,"GptType":"{}","Size":20}},
        {{"PartitionNumber":3,"GptType":"{}","DriveLetter":"E:"}},
        {{"PartitionNumber":4,"GptType":"7C3457EF-0000-11AA-AA11-00306543ECAC0"}},
        {{"PartitionNumber":-5}}]}})",
      kApfsGuid, to_lower(kApfsGuid)));
  ASSERT_EQ(scan.disks.size(), 1U);
  const DiskInfo& disk = scan.disks[0];
  // A missing name would become "Physical Drive"; an empty one is kept.
  EXPECT_EQ(disk.model, "") << "an empty name is still a name";
  EXPECT_TRUE(disk.has_apfs);
  EXPECT_EQ(disk.primary_volume_name, "Apple APFS (Partition 2)");
  // Partition 1 has a null drive letter and partition 2 has none, so the first one present is E:
  // of partition 3. It need not belong to the partition that gives the volume name.
  EXPECT_EQ(disk.primary_mount_point, "E:");
  ASSERT_EQ(disk.partitions.size(), 5U);

  const DiskPartitionInfo& basic = disk.partitions[0];
  EXPECT_EQ(basic.identifier, "disk2p1");
  EXPECT_EQ(basic.device_path, "\\\\.\\PhysicalDrive2");
  EXPECT_EQ(basic.name, "Partition 1");
  // A type without a name of its own is shown as its GUID, with the braces taken off.
  EXPECT_EQ(basic.fs_type, "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7");
  EXPECT_EQ(basic.mount_point, std::nullopt);
  EXPECT_FALSE(basic.is_apfs);
  for (const size_t apfs : {1, 2}) {
    EXPECT_TRUE(disk.partitions[apfs].is_apfs) << apfs;
    EXPECT_EQ(disk.partitions[apfs].fs_type, "Apple APFS");
  }
  // A GUID without braces has 36 characters. This one starts with the whole APFS type, so
  // comparing just the beginning would wrongly accept it.
  EXPECT_FALSE(disk.partitions[3].is_apfs) << "37 characters are no GUID";
  EXPECT_EQ(disk.partitions[4].name, "Partition 0") << "a negative number counts as missing";
}

TEST(WindowsDisks, ADiskWithoutAPartitionListHasNoPrimaries) {
  // A lone object under Partitions is not read as a list of one, unlike a lone disk at the top
  // level.
  for (const auto* json : {R"({"Number":1})", R"({"Number":1,"Partitions":{"PartitionNumber":1}})"}) {
    const DiskInfo disk = scan_of(json).disks.at(0);
    EXPECT_TRUE(disk.partitions.empty()) << json;
    EXPECT_FALSE(disk.has_apfs);
    EXPECT_EQ(disk.primary_mount_point, std::nullopt);
    EXPECT_EQ(disk.primary_volume_name, std::nullopt);
  }
}

TEST(WindowsShell, RevealsThroughExplorerWithOneSelectArgument) {
  auto runner = std::make_shared<RecordedRunner>();
  // The answers stand for success, a failing exit code and a program that cannot be started. The
  // last two have different messages.
  runner->answer(0).answer(1).answer(fail(HostError(std::errc::no_such_file_or_directory)));
  const WindowsHost host(runner, {});
  const HostPath path = "C:\\My Files\\report \"final\".pdf";

  EXPECT_TRUE(host.reveal_entry(path));
  const ProcessRequest request = runner->requests().at(0);
  EXPECT_EQ(request.program, "explorer.exe");
  // The switch and the path form one argument, still without quoting. Quotes are added when the
  // command line is built.
  EXPECT_EQ(request.arguments, std::vector<std::string>{"/select,C:\\My Files\\report \"final\".pdf"});
  // The space puts the whole argument in quotes, and each quote inside the path gets a backslash.
  EXPECT_EQ(windows_command_line(request), R"(explorer.exe "/select,C:\My Files\report \"final\".pdf")");

  EXPECT_EQ(error_of(host.reveal_entry(path)), "Explorer komutu başarısız oldu.");
  EXPECT_THAT(error_of(host.reveal_entry(path)), testing::StartsWith("Explorer açılamadı: No such file"));
}

TEST(WindowsShell, CommandLinesSplitBackIntoTheSameArguments) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"plain", "plain"},
                                                                  {"", R"("")"},
                                                                  {"a b", R"("a b")"},
                                                                  {R"(C:\a b\)", R"("C:\a b\\")"},
                                                                  {R"(a\"b)", R"("a\\\"b")"},
                                                                  {R"(C:\x\y)", R"(C:\x\y)"},
                                                                  {"tab\there", "\"tab\there\""}};
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(windows_command_line({"p", {argument}}), "p " + quoted) << argument;
  }
}

TEST(WindowsShell, OpensThroughTheShellAndReportsItsFailureValue) {
  HostPath opened;
  int64_t value = 42;
  // The function captures by reference, so the test can change the returned value between calls
  // and see which path arrived.
  const WindowsHost host(std::make_shared<RecordedRunner>(), [&](const HostPath& path) {
    opened = path;
    return value;
  });
  EXPECT_TRUE(host.open_entry("C:\\a.txt"));
  EXPECT_EQ(opened, "C:\\a.txt");
  // ShellExecuteW reports success by a value above 32, so 42 passes and 31 does not. The negative
  // value below has to keep its sign in the message.
  value = 31;
  EXPECT_EQ(error_of(host.open_entry("C:\\a.txt")), "ShellExecuteW başarısız oldu (kod 31).");
  value = -3;
  EXPECT_EQ(error_of(host.open_entry("C:\\a.txt")), "ShellExecuteW başarısız oldu (kod -3).");
}

}  // namespace
}  // namespace brackwen
