/*
 * Implements the host for Windows through a process runner and a shell-open function that are both
 * passed in. A discovery runs one PowerShell script, whose JSON is read into disks and partitions
 * with a default for each absent field. The keys in the script and in the readers must match,
 * since a misspelt one silently yields the default. Apart from discovery, the code also builds
 * command lines under the Windows quoting rules.
 */
#include "app/host/windows_host.h"

#include <nlohmann/json.hpp>

#include "brackwen-base/unicode.h"
#include "brackwen-block/gpt.h"

namespace brackwen {
namespace {

using nlohmann::json;

// ShellExecuteW reports success by a value greater than 32.
constexpr int64_t kShellOpenFailureLimit = 32;
constexpr size_t kGuidLength = 36;

// Null if the value is not an object or lacks the key. The pointer refers into `object` and is
// valid only as long as that is.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Zero stands for a missing, negative or non-numeric value; a number written as a string is not
// parsed.
uint64_t unsigned_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_number_unsigned() ? value->get<uint64_t>() : 0;
}

std::optional<std::string> string_member(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool is_usb(std::string_view transport) { return transport.size() == 3 && equals_ignore_ascii_case(transport, "usb"); }

// Returns a view into `text`, so the caller must keep the string alive; `read_partition` holds it
// in `gpt_type` for that reason.
std::string_view without_braces(std::string_view text) {
  const auto is_brace = [](char c) { return c == '{' || c == '}'; };
  while (!text.empty() && is_brace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_brace(text.back())) text.remove_suffix(1);
  return text;
}

// The partition gets the path of its disk, and `identifier` tells it apart: partition 2 of disk 1
// is "disk1p2". A partition without a GPT type, as on an MBR disk, has an empty `fs_type`.
DiskPartitionInfo read_partition(const json& value, uint64_t disk_number, const std::string& disk_path) {
  const uint64_t number = unsigned_member(value, "PartitionNumber");
  const std::string gpt_type = string_member(value, "GptType").value_or("");
  const std::string_view type = without_braces(gpt_type);
  // The length is that of a GUID in text form without its braces; anything else is not compared.
  const bool apfs = type.size() == kGuidLength && is_apfs_type_guid(type);
  return {
      .identifier = fmt::format("disk{}p{}", disk_number, number),
      .device_path = disk_path,
      .name = apfs ? fmt::format("Apple APFS (Partition {})", number) : fmt::format("Partition {}", number),
      .fs_type = apfs ? "Apple APFS" : std::string(type),
      .size_bytes = unsigned_member(value, "Size"),
      .mount_point = string_member(value, "DriveLetter"),
      .is_apfs = apfs,
  };
}

DiskInfo read_disk(const json& value) {
  const uint64_t number = unsigned_member(value, "Number");
  DiskInfo disk{
      .identifier = fmt::format("PhysicalDrive{}", number),
      .device_path = fmt::format("\\\\.\\PhysicalDrive{}", number),
      .model = string_member(value, "FriendlyName").value_or("Physical Drive"),
      .transport = string_member(value, "BusType").value_or("Disk"),
      .size_bytes = unsigned_member(value, "Size"),
  };
  const json* is_system = member(value, "IsSystem");
  const bool system = is_system != nullptr && is_system->is_boolean() && is_system->get<bool>();
  disk.is_removable = is_usb(disk.transport);
  // The system disk stays internal even on USB, so `guard_disk_eject` refuses it. A disk on any
  // other bus is internal as well.
  disk.is_internal = !disk.is_removable || system;
  if (const json* partitions = member(value, "Partitions"); partitions != nullptr && partitions->is_array()) {
    for (const json& partition : *partitions)
      disk.partitions.push_back(read_partition(partition, number, disk.device_path));
  }
  derive_disk_summary(disk);
  return disk;
}

// Backslashes mean themselves unless a quote follows them, so only those are doubled.
std::string quote_windows_argument(std::string_view argument) {
  // An empty argument needs its quotes, or it would vanish from the command line. One without
  // blanks or quotes passes unchanged, backslashes included.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the pending backslashes are doubled and one more escapes the quote, so one
    // backslash and a quote become three backslashes and a quote. Before any other character they
    // are written as they were.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows these, so they are doubled; a single trailing backslash would escape
  // it and run this argument into the next.
  quoted.append(backslashes * 2, '\\');
  return quoted + '"';
}

}  // namespace

// `@( )` keeps the partitions an array even when there is one or none, as `read_disk` requires.
// `ToString()` gives the bus type as text, where the enum would be written as a number. The
// explicit depth keeps the nested partitions as objects; at PowerShell's default depth they would
// be flattened to strings.
const std::string_view kWindowsDiskScript = R"(
$d = Get-Disk | ForEach-Object {
  $n = $_.Number
  $parts = @(Get-Partition -DiskNumber $n -ErrorAction SilentlyContinue | ForEach-Object {
    @{
      PartitionNumber = $_.PartitionNumber
      GptType = $_.GptType
      Size = [uint64]$_.Size
      DriveLetter = if ($_.DriveLetter) { "$($_.DriveLetter):" } else { $null }
    }
  })
  @{
    Number = $n
    FriendlyName = $_.FriendlyName
    BusType = $_.BusType.ToString()
    Size = [uint64]$_.Size
    IsSystem = [bool]$_.IsSystem
    Partitions = $parts
  }
}
$d | ConvertTo-Json -Depth 4 -Compress
)";

DiskScan read_windows_disks(const HostResult<ProcessOutcome>& answer) {
  DiskScan scan{.os = "windows", .elevated_hint = std::string(kWindowsElevatedHint)};
  if (!answer || answer->exit_code != 0) return scan;
  // Empty or malformed output becomes a discarded value, neither object nor array, and the scan
  // stays without disks.
  const json value = json::parse(answer->output, nullptr, /*allow_exceptions=*/false);
  // PowerShell writes a single disk as an object, several as an array.
  if (value.is_object()) {
    scan.disks.push_back(read_disk(value));
  } else if (value.is_array()) {
    for (const json& disk : value) scan.disks.push_back(read_disk(disk));
  }
  return scan;
}

std::string windows_command_line(const ProcessRequest& request) {
  std::string line = quote_windows_argument(request.program);
  // Each argument is quoted on its own and a single space separates them, so blanks inside an
  // argument do not split it.
  for (const std::string& argument : request.arguments) (line += ' ') += quote_windows_argument(argument);
  return line;
}

WindowsHost::WindowsHost(std::shared_ptr<const ProcessRunner> runner, ShellOpen shell_open)
    : runner_(std::move(runner)), shell_open_(std::move(shell_open)) {}

DiskScan WindowsHost::discover_disks() const {
  return read_windows_disks(
      runner_->run({"powershell", {"-NoProfile", "-NonInteractive", "-Command", std::string(kWindowsDiskScript)}}));
}

TextResult<void> WindowsHost::open_entry(const HostPath& path) const {
  if (const int64_t value = shell_open_(path); value <= kShellOpenFailureLimit) {
    return fail("ShellExecuteW başarısız oldu (kod {}).", value);
  }
  return {};
}

TextResult<void> WindowsHost::reveal_entry(const HostPath& path) const {
  const auto finished = runner_->run({"explorer.exe", {"/select," + display_text(path)}});
  if (!finished) return fail("Explorer açılamadı: {}", finished.error().message());
  if (finished->exit_code != 0) return fail(std::string("Explorer komutu başarısız oldu."));
  return {};
}

std::string WindowsHost::eject_advice(std::string_view device) const {
  return fmt::format("Use Windows 'Safely Remove Hardware' tray icon to eject {}.", device);
}

}  // namespace brackwen
