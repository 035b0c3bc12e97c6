#pragma once

#include <map>
#include <string>

#include "support/image_builder/bytes.h"

// Where the builder put things. Every address counts blocks from the start of the container.
namespace brackwen::test {

struct NodeLayout {
  uint64_t block = 0;
  uint64_t oid = 0;  ///< What a parent holds to point here: the block again, in a physical tree.
};

struct TreeLayout {
  std::vector<std::vector<NodeLayout>> levels;  ///< Leaves first, each level in key order.

  const NodeLayout& root() const { return levels.back().front(); }
  const std::vector<NodeLayout>& leaves() const { return levels.front(); }
  size_t node_count() const {
    size_t count = 0;
    for (const auto& level : levels) count += level.size();
    return count;
  }
};

struct ObjectMapLayout {
  uint64_t block = 0;
  TreeLayout tree;
};

struct ExtentLayout {
  uint64_t offset = 0;  ///< In bytes.
  uint64_t length = 0;  ///< In bytes.
  uint64_t block = 0;   ///< Zero for a hole.
  uint64_t crypto_id = 0;
};

struct FileSystemLayout {
  TreeLayout tree;
  /// The extents of each file's data, by inode number: see `VolumeBuilder::inode_of`.
  std::map<uint64_t, std::vector<ExtentLayout>> extents;
};

struct SnapshotLayout : FileSystemLayout {
  std::string name;
  uint64_t xid = 0;
  uint64_t superblock = 0;
};

struct VolumeLayout : FileSystemLayout {
  uint64_t oid = 0;
  Uuid uuid{};
  uint64_t superblock = 0;
  uint64_t allocated_blocks = 0;
  uint64_t keybag = 0;  ///< Zero unless the volume is encrypted.
  ObjectMapLayout object_map;
  TreeLayout snapshot_tree;
  std::vector<SnapshotLayout> snapshots;  ///< Oldest first.
};

struct CheckpointLayout {
  uint64_t xid = 0;
  uint64_t superblock = 0;  ///< In the checkpoint ring; block 0 holds a copy of one of these.
  uint64_t checkpoint_map = 0;
  uint64_t space_manager = 0;
  uint64_t keybag = 0;  ///< Zero unless a volume is encrypted.
  ObjectMapLayout object_map;
  std::vector<VolumeLayout> volumes;
};

/// The inherited members describe the newest checkpoint.
struct ImageLayout : CheckpointLayout {
  Uuid uuid{};
  uint32_t block_size = 0;
  uint64_t block_count = 0;
  std::vector<CheckpointLayout> older_checkpoints;  ///< Oldest first.
  std::vector<uint64_t> metadata_blocks;            ///< Every block that has a checksum, ascending.
};

}  // namespace brackwen::test
