/*
 * Fills in object checksums and builds the bytes that start objects and tree keys.
 */
#include "support/image_builder/object.h"

namespace brackwen::test {

void repair_checksum(std::span<uint8_t> block) {
  constexpr uint64_t kModulus = 0xFFFFFFFF;
  uint64_t sum = 0;
  uint64_t sum_of_sums = 0;  // Stays below 2^60 for the largest block, 64 KiB.
  for (size_t at = 8; at + 4 <= block.size(); at += 4) {
    const uint8_t* word = &block[at];
    sum += uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24;
    sum_of_sums += sum;
  }
  // The two words are chosen so that running both sums on over them, low word first, leaves zero
  // modulo 2^32 - 1.
  const uint64_t low = kModulus - (sum + sum_of_sums) % kModulus;
  poke(block, 0, 4, low);
  poke(block, 4, 4, kModulus - (sum + low) % kModulus);
}

namespace disk {

Packer object_header(uint64_t oid, uint64_t xid, uint32_t type, uint32_t subtype) {
  Packer header;
  header.u64(0).u64(oid).u64(xid).u32(type).u32(subtype);
  return header;
}

Packer record_key(uint64_t id, RecordType type) {
  Packer key;
  // The type takes the top four bits, so an id must stay below 2^60: inode 2 gives
  // 0x3000000000000002.
  key.u64(id | static_cast<uint64_t>(type) << 60);
  return key;
}

}  // namespace disk
}  // namespace brackwen::test
