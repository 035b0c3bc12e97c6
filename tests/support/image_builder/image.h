#pragma once

#include "support/image_builder/layout.h"

namespace brackwen::test {

/// A bare container in memory, with the means to damage it.
struct Image {
  Bytes bytes;
  ImageLayout layout;

  std::span<uint8_t> block(uint64_t address);

  /// Flips a bit and leaves the checksum as it was, as a failing disk does.
  Image& corrupt(uint64_t address);

  // The next three are for blocks that are not encrypted.

  /// Makes a block that was changed through `block` valid again.
  Image& repair_checksum(uint64_t address);

  /// Overwrites a little-endian field and repairs the checksum.
  Image& patch(uint64_t address, size_t offset, size_t width, uint64_t value);

  /// Points every child of an index node at `target`; the node itself, or one above it, makes a cycle.
  Image& point_children_at(const NodeLayout& index_node, const NodeLayout& target);

  void save(const std::filesystem::path& path) const { save_bytes(path, bytes); }
};

}  // namespace brackwen::test
