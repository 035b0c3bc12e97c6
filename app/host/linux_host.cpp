/*
 * Implements the host for Linux by running command-line tools and reading their answers. A
 * discovery runs lsblk, turns each whole device of its JSON tree into a `DiskInfo`, and consults
 * the partition probe just for devices about which lsblk reports no type at all. Missing or odd
 * JSON values become empty text, zero or false, so one bad field does not cost the whole scan.
 * Opening and revealing treat an opener that is still running at the time limit as a success.
 */
#include "app/host/linux_host.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "brackwen-base/unicode.h"
#include "brackwen-block/open_source.h"
#include "brackwen-platform/read_only_file.h"

namespace brackwen {
namespace {

using nlohmann::json;

// The code by which a shell reports a command that it did not find; `open_entry` uses it when the
// run gives no exit code.
constexpr int kProgramMissingCode = 127;
constexpr std::chrono::seconds kOpenerWait{5};
constexpr std::string_view kApfsLabel = "Apple APFS";

// A missing key, a JSON null and a value that is not a string all read as empty, so callers need
// to test for emptiness alone.
std::string text_of(const json& device, const char* key) {
  const auto found = device.find(key);
  if (found == device.end() || !found->is_string()) return {};
  return std::string(trim_white_space(found->get<std::string>()));
}

std::optional<std::string> optional_text(const json& device, const char* key) {
  std::string text = text_of(device, key);
  if (text.empty()) return std::nullopt;
  return text;
}

// Older versions of lsblk write every value as a string.
bool flag_of(const json& device, const char* key) {
  const auto found = device.find(key);
  if (found == device.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  return found->is_string() && found->get<std::string>() == "1";
}

// Takes a JSON number or a string made up wholly of digits: "512" gives 512, while "1.5G" gives 0
// because parsing stops before the end. A negative or overflowing value gives 0 too, and
// `read_disk` drops a disk of size 0.
uint64_t size_of(const json& device) {
  const auto found = device.find("size");
  if (found == device.end()) return 0;
  if (found->is_number_unsigned()) return found->get<uint64_t>();
  if (!found->is_string()) return 0;
  uint64_t size = 0;
  const std::string text = found->get<std::string>();
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() ? size : 0;
}

// Returns a reference, so the empty fallback is static and outlives the call.
const json& children_of(const json& device) {
  static const json kNone = json::array();
  const auto found = device.find("children");
  return found != device.end() && found->is_array() ? *found : kNone;
}

bool is_apfs_device(const json& device) {
  return is_apfs_type_guid(text_of(device, "parttype")) || text_of(device, "fstype") == "apfs";
}

// True if the device or anything below it has a partition table type, a partition type or a file
// system type. One such value shows that lsblk can see types here, and `read_disk` then leaves the
// device unprobed.
bool knows_types(const json& device) {
  if (!text_of(device, "pttype").empty() || !text_of(device, "parttype").empty() ||
      !text_of(device, "fstype").empty()) {
    return true;
  }
  for (const json& child : children_of(device)) {
    if (knows_types(child)) return true;
  }
  return false;
}

// Searches the whole tree, since "/" may be mounted from a volume nested inside a partition, such
// as an encrypted or logical one.
bool holds_system(const json& device) {
  if (text_of(device, "mountpoint") == "/") return true;
  for (const json& child : children_of(device)) {
    if (holds_system(child)) return true;
  }
  return false;
}

/// The number at the end of a partition's kernel name: 2 for "sdb2" and for "nvme0n1p2".
uint32_t partition_number(std::string_view name) {
  // Walks back over the trailing digits, so the 0 and 1 inside "nvme0n1p2" do not count.
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  uint32_t number = 0;
  // A name without trailing digits leaves an empty range, and the number stays 0.
  std::from_chars(name.data() + digits, name.data() + name.size(), number);
  return number;
}

// The partition table's label wins over the file system's, and a numbered name stands in when both
// are empty: "sdb2" without labels becomes "Partition 2".
std::string partition_name(const json& device, bool apfs, uint32_t number) {
  if (auto label = optional_text(device, "partlabel")) return *label;
  if (auto label = optional_text(device, "label")) return *label;
  return apfs ? fmt::format("Apple APFS (Partition {})", number) : fmt::format("Partition {}", number);
}

DiskPartitionInfo read_partition(const json& device) {
  const bool apfs = is_apfs_device(device);
  const std::string name = text_of(device, "name");
  const std::string fs_type = text_of(device, "fstype");
  // For the type, the APFS label comes first, then the file system, then the raw partition type,
  // so a partition without a known file system still shows something.
  return {
      .identifier = name,
      .device_path = text_of(device, "path"),
      .name = partition_name(device, apfs, partition_number(name)),
      .fs_type = apfs              ? std::string(kApfsLabel)
                 : fs_type.empty() ? text_of(device, "parttype")
                                   : fs_type,
      .size_bytes = size_of(device),
      .mount_point = optional_text(device, "mountpoint"),
      .is_apfs = apfs,
  };
}

/// The whole device as the one partition of a container that has no partition map.
DiskPartitionInfo whole_device_container(const DiskInfo& disk, const json& device) {
  return {
      .identifier = disk.identifier,
      .device_path = disk.device_path,
      .name = optional_text(device, "label").value_or("Apple APFS Container"),
      .fs_type = std::string(kApfsLabel),
      .size_bytes = disk.size_bytes,
      .mount_point = optional_text(device, "mountpoint"),
      .is_apfs = true,
  };
}

// Without a device database lsblk knows no types; the device's own map tells where APFS lies. A partition that the
// kernel did not split off is opened through the disk, by its index.
void apply_probed_map(DiskInfo& disk, const json& device, const PartitionMap& map) {
  // There is no map to walk here; the container starts with the device, so the disk itself becomes
  // the partition.
  if (map.scheme == PartitionScheme::RawApfs) {
    disk.partitions.push_back(whole_device_container(disk, device));
    return;
  }
  // Matches entries of the map to lsblk's partitions by number: index 2 finds "sdb2". If the
  // kernel lists no such partition on "sdb", one is added as "sdbp2" with the path of the disk.
  for (const PartitionInfo& found : map.partitions) {
    auto listed = std::find_if(disk.partitions.begin(), disk.partitions.end(),
                               [&](const auto& p) { return partition_number(p.identifier) == found.index; });
    if (listed == disk.partitions.end()) {
      disk.partitions.push_back({
          .identifier = fmt::format("{}p{}", disk.identifier, found.index),
          .device_path = disk.device_path,
          .name = found.name.empty() ? fmt::format("Partition {}", found.index) : found.name,
          .fs_type = found.is_apfs ? std::string(kApfsLabel) : found.type_label,
          .size_bytes = found.size_bytes,
      });
      // The insertion may have moved the vector's storage, which invalidates `listed`; it has to
      // be set again before it is used below.
      listed = disk.partitions.end() - 1;
    }
    // Runs for listed partitions as well, which lsblk reported without a type. Their names, sizes
    // and mount points stay as lsblk gave them.
    if (found.is_apfs) {
      listed->is_apfs = true;
      listed->fs_type = kApfsLabel;
    }
  }
}

std::optional<DiskInfo> read_disk(const json& device, const PartitionProbe& probe) {
  const std::string type = text_of(device, "type");
  // Other top-level types, such as optical drives, are left out.
  if (type != "disk" && type != "loop") return std::nullopt;
  DiskInfo disk{
      .identifier = text_of(device, "name"),
      .device_path = text_of(device, "path"),
      .model = text_of(device, "model"),
      .transport = text_of(device, "tran"),
      .size_bytes = size_of(device),
      .is_disk_image = type == "loop",
  };
  // An empty card reader or an unused loop device has nothing to open.
  if (disk.size_bytes == 0 || disk.device_path.empty()) return std::nullopt;
  if (disk.model.empty()) disk.model = disk.is_disk_image ? "Disk image" : "Disk";
  if (disk.transport.empty()) disk.transport = disk.is_disk_image ? "loop" : "Disk";

  disk.is_removable = flag_of(device, "rm") || flag_of(device, "hotplug") || disk.transport == "usb";
  // A disk that holds the running system counts as internal even when it is a USB stick, which
  // makes `guard_disk_eject` refuse it. Otherwise any disk that is neither removable nor an image
  // is internal.
  disk.is_internal = holds_system(device) || (!disk.is_removable && !disk.is_disk_image);

  // Takes direct children of type "part" alone; volumes nested deeper do not become partitions.
  for (const json& child : children_of(device)) {
    if (text_of(child, "type") == "part") disk.partitions.push_back(read_partition(child));
  }
  if (is_apfs_device(device)) {
    disk.partitions.push_back(whole_device_container(disk, device));
  } else if (!knows_types(device)) {
    // Probing opens the device, which may need rights that the user lacks. Without a map the disk
    // stays listed with the partitions it has.
    if (const auto map = probe(disk.device_path)) apply_probed_map(disk, device, *map);
  }
  // Has to follow the probe, which can add partitions and mark existing ones as APFS.
  derive_disk_summary(disk);
  return disk;
}

// The apostrophe must stay out of this set: `reveal_entry` puts the URI between single quotes and
// relies on its being encoded as %27.
bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

// A device that cannot be opened and one whose map cannot be read both give none, so the caller
// cannot tell them apart.
std::optional<PartitionMap> probe_partition_map(const std::string& device_path) {
  const auto source = open_source(device_path);
  if (!source) return std::nullopt;
  auto map = scan_partitions(**source);
  if (!map) return std::nullopt;
  return std::move(*map);
}

DiskScan read_lsblk_disks(const HostResult<ProcessOutcome>& answer, const PartitionProbe& probe) {
  // Filled in before any check, so a failed discovery still carries the system's name and the
  // permission hint.
  DiskScan scan{.os = "linux", .elevated_hint = std::string(kDiskPermissionHint)};
  if (!answer || answer->exit_code != 0) return scan;
  // Without exceptions, malformed text parses to a discarded value, which is not an object and so
  // ends in the empty scan.
  const json value = json::parse(answer->output, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return scan;
  const auto devices = value.find("blockdevices");
  if (devices == value.end() || !devices->is_array()) return scan;
  for (const json& device : *devices) {
    if (!device.is_object()) continue;
    if (auto disk = read_disk(device, probe)) scan.disks.push_back(std::move(*disk));
  }
  return scan;
}

std::string file_uri(const HostPath& path) {
  std::string uri = "file://";
  for (const char c : path.native()) {
    if (is_unreserved(c)) {
      uri += c;
    } else {
      uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return uri;
}

LinuxHost::LinuxHost(std::shared_ptr<const ProcessRunner> runner, PartitionProbe probe)
    : runner_(std::move(runner)), probe_(std::move(probe)) {}

// The readers above look these columns up by their lower-case names, so a column removed here
// reads as empty there. `--bytes` makes lsblk give plain byte counts, the one form that `size_of`
// accepts.
DiskScan LinuxHost::discover_disks() const {
  return read_lsblk_disks(
      runner_->run({"lsblk",
                    {"--json", "--bytes", "--output",
                     "NAME,PATH,TYPE,SIZE,MODEL,TRAN,RM,HOTPLUG,PTTYPE,PARTTYPE,FSTYPE,LABEL,PARTLABEL,MOUNTPOINT"}}),
      probe_);
}

TextResult<void> LinuxHost::open_entry(const HostPath& path) const {
  // Without a desktop's own opener, xdg-open runs the application until it is closed: still running after a while, it
  // has opened the file, and is left to it.
  const auto finished = runner_->run(
      {.program = "xdg-open", .arguments = {path.native()}, .time_limit = kOpenerWait, .leave_running_at_limit = true});
  if (!finished && finished.error().is(std::errc::timed_out)) return {};
  const int code = finished ? finished->exit_code : kProgramMissingCode;
  if (code != 0) return fail("xdg-open başarısız oldu (kod {}).", code);
  return {};
}

TextResult<void> LinuxHost::reveal_entry(const HostPath& path) const {
  // The quotes of the D-Bus argument cannot be broken out of: the URI holds none.
  const auto shown =
      runner_->run({"gdbus",
                    {"call", "--session", "--timeout", "10", "--dest", "org.freedesktop.FileManager1", "--object-path",
                     "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                     fmt::format("['{}']", file_uri(path)), ""}});
  // Any failure, be it a missing gdbus, no session bus or an error from the service, leads to the
  // fallback below.
  if (shown && shown->exit_code == 0) return {};

  // No file manager offers the call: its folder is the next best thing.
  const auto opened = runner_->run({.program = "xdg-open",
                                    .arguments = {path.parent_path().native()},
                                    .time_limit = kOpenerWait,
                                    .leave_running_at_limit = true});
  // As in `open_entry`, reaching the time limit means that the file manager is running.
  if (!opened && opened.error().is(std::errc::timed_out)) return {};
  if (!opened) return fail("Dosya yöneticisi açılamadı: {}", opened.error().message());
  if (opened->exit_code != 0) return fail(std::string("Dosya yöneticisi komutu başarısız oldu."));
  return {};
}

std::string LinuxHost::eject_advice(std::string_view device) const {
  return fmt::format("Use the file manager's Eject or Safely Remove action to eject {}.", device);
}

}  // namespace brackwen
