#pragma once

#include <optional>
#include <vector>

#include "brackwen-core/superblocks.h"

namespace brackwen {

/// One copy of the container superblock that was found.
struct CheckpointInfo {
  uint64_t block_paddr = 0;
  uint64_t xid = 0;
  bool checksum_valid = false;
  uint64_t volume_count = 0;
  bool is_in_use = false;  ///< The one that the container was opened at.
  bool is_newest = false;  ///< The newest with a valid checksum; the one in use unless that could not be read whole.
};

struct CheckpointScan {
  BlockDevice device;
  std::vector<NxSuperblock> valid;          ///< The copies with a valid checksum, newest first; never empty.
  std::vector<CheckpointInfo> checkpoints;  ///< Newest first.
};

/// Reads block 0 and the checkpoint area. Blocks there that cannot be read are passed over.
Result<CheckpointScan> scan_checkpoints(SharedSource source);

/// The bytes that block 0 says its container spans: none when it holds no container superblock, or a whole one whose
/// checksum fails.
std::optional<uint64_t> declared_container_bytes(const BlockSource& source);

/// The space manager's count of free blocks at a checkpoint, when a believable one can be found.
std::optional<uint64_t> read_free_block_count(const SharedSource& source, const NxSuperblock& superblock);

}  // namespace brackwen
