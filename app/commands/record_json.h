#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/disk_scan.h"
#include "app/overlay/overlay.h"
#include "app/webdav/attach.h"
#include "app/webdav/drive_info.h"
#include "brackwen-base/json_writer.h"
#include "brackwen-core/container/reports.h"
#include "brackwen-core/services/export.h"
#include "brackwen-core/services/space.h"
#include "brackwen-core/volume/entry.h"

// The JSON of the records that answers carry, each with every key in its fixed order. Each `write_json` writes one
// value; each `write_list` writes one member of an object that the caller opened: its key and the array.

namespace brackwen {

/// The answer of a preview.
struct FilePreview {
  std::string path;
  uint64_t total_size = 0;
  uint64_t preview_bytes = 0;
  std::string kind;  ///< "image", "text" or "binary".
  std::string mime;
  std::optional<std::string> text;
  std::optional<std::string> data_url;
  std::vector<std::string> hex_lines;
  std::vector<std::string> warnings;  ///< What the bytes hold that the volume does not vouch for.
};

/// The answer of an image clone.
struct CloneSummary {
  std::string source_path;
  std::string destination_path;
  uint64_t bytes_copied = 0;
  std::optional<std::string> sha256;
};

/// The answer of `get_app_info`.
struct AppInfo {
  std::string_view version;
  std::string_view build;
  MountCapabilities capabilities;
};

std::string_view entry_kind_text(EntryKind kind);

void write_json(JsonWriter& json, const AppInfo& info);
void write_json(JsonWriter& json, const DiskScan& scan);
void write_json(JsonWriter& json, const AttachResult& result);

void write_json(JsonWriter& json, const EntryRecord& entry);
void write_json(JsonWriter& json, const EntryDetails& details);
void write_json(JsonWriter& json, const ContainerSummary& summary);
void write_json(JsonWriter& json, const PartitionMap& map);
void write_json(JsonWriter& json, const SourceSummary& summary);
/// Null when no source is open.
void write_json(JsonWriter& json, const std::optional<SourceSummary>& summary);
void write_json(JsonWriter& json, const SnapshotInfo& snapshot);
void write_json(JsonWriter& json, const SearchResults& results);
void write_json(JsonWriter& json, const SpaceReport& report);
void write_json(JsonWriter& json, const IntegrityReport& report);
void write_json(JsonWriter& json, const ExportSummary& summary);
void write_json(JsonWriter& json, const CloneSummary& summary);
void write_json(JsonWriter& json, const FilePreview& preview);
void write_json(JsonWriter& json, const DriveInfo& drive);
void write_json(JsonWriter& json, const DriveStartResult& result);
void write_json(JsonWriter& json, const MutationResult& result);
/// What a write into a host folder would replace there: `{"folder":…,"paths":[…]}`, handed back as the agreement.
void write_json(JsonWriter& json, const ReplacePlan& plan);
/// `null` when there is none.
void write_json(JsonWriter& json, const std::optional<OverlaySummary>& summary);

void write_list(JsonWriter& json, std::string_view key, std::span<const VolumeInfo> volumes);
void write_list(JsonWriter& json, std::string_view key, std::span<const CheckpointInfo> checkpoints);
void write_list(JsonWriter& json, std::string_view key, std::span<const XattrInfo> xattrs);
void write_list(JsonWriter& json, std::string_view key, std::span<const ExtentInfo> extents);
void write_list(JsonWriter& json, std::string_view key, std::span<const SpaceItem> items);
void write_list(JsonWriter& json, std::string_view key, std::span<const ExtensionTotal> totals);
void write_list(JsonWriter& json, std::string_view key, std::span<const IntegrityCheck> checks);

/// A top-level array of records, in their order.
template <class T>
void write_array(JsonWriter& json, std::span<const T> items) {
  json.begin_array();
  for (const T& item : items) {
    const size_t start = json.size();
    write_json(json, item);
    // Records of a list are much alike, so the first tells how much room the rest need. Room that stays unused is
    // never touched and costs no memory.
    if (&item == &items.front()) json.reserve(json.size() + 2 * (json.size() - start) * items.size());
  }
  json.end_array();
}

template <class T>
void write_array(JsonWriter& json, const std::vector<T>& items) {
  write_array(json, std::span<const T>(items));
}

void write_array(JsonWriter& json, const std::vector<std::string>& texts);

/// The whole answer of one record, or of a list of them.
template <class T>
std::string to_json_text(const T& value) {
  JsonWriter json;
  if constexpr (requires { write_json(json, value); }) {
    write_json(json, value);
  } else {
    write_array(json, value);
  }
  return std::move(json).text();
}

}  // namespace brackwen
