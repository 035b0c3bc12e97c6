#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brackwen-block/block_source.h"

namespace brackwen {

constexpr std::string_view kApfsTypeGuid = "7C3457EF-0000-11AA-AA11-00306543ECAC";

enum class PartitionScheme { Gpt, Mbr, RawApfs, Unknown };

/// "gpt", "mbr", "raw-apfs" or "unknown".
std::string_view scheme_text(PartitionScheme scheme);

struct PartitionInfo {
  uint32_t index = 0;  ///< The slot in the table, from 1; 0 for a bare container.
  std::string name;
  std::string type_guid;
  std::string type_label;
  std::string unique_guid;
  uint64_t start_lba = 0;
  uint64_t end_lba = 0;
  uint64_t offset_bytes = 0;
  uint64_t size_bytes = 0;  ///< Never reaches past the end of the source.
  bool is_apfs = false;
};

struct PartitionMap {
  PartitionScheme scheme = PartitionScheme::Unknown;
  uint32_t sector_size = 0;
  std::optional<std::string> disk_guid;
  uint64_t total_size_bytes = 0;
  std::vector<PartitionInfo> partitions;
};

/// Looks for a GPT, a bare container and an MBR, in that order. A source with none of them gives the `Unknown` map;
/// only a table that cannot be read is an error.
BlockResult<PartitionMap> scan_partitions(const BlockSource& source);

bool is_apfs_type_guid(std::string_view text);

}  // namespace brackwen
