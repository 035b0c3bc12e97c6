/*
 * Builds the entries that stand for staged folders and files, and reads a transfer's mode from
 * text. Modes and permissions are fixed, and the modification time is that of the call, so only a
 * file's size comes from the disk.
 */
#include <chrono>

#include "app/overlay/overlay.h"
#include "brackwen-base/date.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

// The permission strings below spell out these same bits, so the two must change together.
constexpr uint16_t kFolderMode = 0755;
constexpr uint16_t kFileMode = 0644;

std::optional<std::string> now_rfc3339() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // `floor` rounds down even before the epoch, so the nanoseconds are never negative: -0.25 s
  // becomes -1 s and 750,000,000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return format_rfc3339({seconds.count(), static_cast<uint32_t>(nanoseconds.count())});
}

}  // namespace

// Matches exactly; other text, even "Move" or none, means a copy.
TransferMode transfer_mode_from_text(std::string_view text) {
  if (text == "move") return TransferMode::Move;
  if (text == "duplicate") return TransferMode::Duplicate;
  return TransferMode::Copy;
}

EntryRecord staged_folder_record(std::string_view path) {
  EntryRecord record;
  record.name = std::string(last_component(path));
  record.path = std::string(path);
  record.kind = EntryKind::Directory;
  record.mode = kFolderMode;
  record.permissions = "drwxr-xr-x";
  record.modified_iso = now_rfc3339();
  record.compression_label = "Overlay (+Yeni)";
  return record;
}

EntryRecord staged_file_record(std::string_view path, const StagedFile& file) {
  EntryRecord record;
  record.name = std::string(last_component(path));
  record.path = std::string(path);
  record.kind = EntryKind::File;
  // If the copy cannot be examined, both sizes keep their defaults.
  if (const auto found = metadata(file.host_path)) record.size_bytes = record.alloced_bytes = found->size;
  record.mode = kFileMode;
  record.permissions = "-rw-r--r--";
  record.modified_iso = now_rfc3339();
  record.compression_label = fmt::format("Overlay ({})", file.action);
  return record;
}

}  // namespace brackwen
