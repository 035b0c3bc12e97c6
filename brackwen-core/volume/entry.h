#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brackwen-core/records.h"

namespace brackwen {

/// How an entry is described everywhere: in listings, details and search results.
struct EntryRecord {
  uint64_t inode = 0;
  uint64_t private_id = 0;
  std::string name;
  std::string path;
  EntryKind kind = EntryKind::Other;
  uint64_t size_bytes = 0;  ///< 0 for a folder.
  uint64_t alloced_bytes = 0;
  uint16_t mode = 0;
  std::string permissions;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::optional<std::string> created_iso;
  std::optional<std::string> modified_iso;
  std::optional<std::string> accessed_iso;
  bool is_compressed = false;
  std::optional<std::string> compression_label;
  std::optional<std::string> symlink_target;
  uint64_t xattr_count = 0;  ///< 0 when the attributes were not read.
};

struct XattrInfo {
  std::string name;
  uint64_t size_bytes = 0;
  bool is_inline = false;
  std::optional<std::string> preview_utf8;
  std::string preview_hex;
};

using ExtentInfo = ExtentRecord;

struct EntryDetails {
  EntryRecord entry;
  int32_t nlink_or_children = 0;
  uint32_t bsd_flags = 0;
  uint64_t internal_flags = 0;
  std::vector<XattrInfo> xattrs;
  std::vector<ExtentInfo> extents;
  /// What could not be read of the attributes and extents, and what the file's content would deliver unvouched for.
  std::vector<std::string> warnings;
};

struct SnapshotInfo {
  std::string name;
  uint64_t xid = 0;
  uint64_t extentref_tree_oid = 0;
  uint64_t sblock_oid = 0;
  std::optional<std::string> create_time_iso;
  std::optional<std::string> change_time_iso;
  bool dataless = false;
};

/// The order of every listing: folders first, then by lower-cased name; ties keep their order.
void sort_in_entry_order(std::vector<EntryRecord>& entries);

}  // namespace brackwen
