/*
 * Damages a built container in memory through `block`, which rejects an address outside the image
 * before a byte changes. All edits but `corrupt` renew the checksum, so that a reader meets the
 * false value itself.
 */
#include "support/image_builder/image.h"

#include <stdexcept>

#include "support/image_builder/btree_writer.h"
#include "support/image_builder/object.h"

namespace brackwen::test {

std::span<uint8_t> Image::block(uint64_t address) {
  if (address >= bytes.size() / layout.block_size) throw std::out_of_range("block outside the image");
  return std::span(bytes).subspan(address * layout.block_size, layout.block_size);
}

Image& Image::corrupt(uint64_t address) {
  block(address)[layout.block_size / 2] ^= 1;
  return *this;
}

Image& Image::repair_checksum(uint64_t address) {
  // The qualifier is needed because the member hides the free function of the same name.
  test::repair_checksum(block(address));
  return *this;
}

Image& Image::patch(uint64_t address, size_t offset, size_t width, uint64_t value) {
  poke(block(address), offset, width, value);
  return repair_checksum(address);
}

Image& Image::point_children_at(const NodeLayout& index_node, const NodeLayout& target) {
  disk::overwrite_child_pointers(block(index_node.block), target.oid);
  return repair_checksum(index_node.block);
}

}  // namespace brackwen::test
