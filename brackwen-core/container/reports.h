#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brackwen-block/gpt.h"
#include "brackwen-core/container/checkpoints.h"

namespace brackwen {

struct VolumeInfo {
  uint64_t index = 0;
  uint64_t oid = 0;
  std::string name;
  std::string uuid;
  std::string role;
  bool is_encrypted = false;
  bool is_unlocked = false;  ///< Also true for a volume that is not encrypted.
  bool is_case_insensitive = false;
  bool is_sealed = false;
  uint64_t used_bytes = 0;
  uint64_t quota_bytes = 0;
  uint64_t reserve_bytes = 0;
  uint64_t num_files = 0;
  uint64_t num_directories = 0;
  uint64_t num_symlinks = 0;
  uint64_t num_snapshots = 0;
  std::string formatted_by;
  std::optional<std::string> last_mod_iso;
};

struct ContainerSummary {
  std::string uuid;
  uint32_t block_size = 0;
  uint64_t block_count = 0;
  uint64_t total_bytes = 0;
  std::optional<uint64_t> free_bytes;
  std::optional<uint64_t> used_bytes;
  uint64_t latest_xid = 0;
  uint64_t checkpoint_count = 0;
  bool has_keylocker = false;
  std::string source_kind;
  std::vector<VolumeInfo> volumes;
};

struct SourceSummary {
  std::string source_path;
  std::string source_kind;
  PartitionMap partition_map;
  uint32_t selected_partition_index = 0;
  ContainerSummary container;
  std::vector<CheckpointInfo> checkpoints;
  std::vector<std::string> warnings;  ///< Said on opening, before anything is shown; empty when all is well.
};

struct IntegrityCheck {
  std::string scope;
  std::string status;  ///< "pass", "warn", "fail" or "locked".
  std::string message;
  uint64_t blocks_checked = 0;
  uint64_t blocks_failed = 0;
};

struct IntegrityReport {
  std::string container_uuid;
  std::vector<IntegrityCheck> checks;
  uint64_t latest_xid = 0;
  uint64_t total_blocks_checked = 0;
  uint64_t total_blocks_failed = 0;
  bool healthy = false;
};

}  // namespace brackwen
