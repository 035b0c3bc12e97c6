#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "brackwen-block/block_source.h"
#include "brackwen-core/apfs_error.h"

namespace brackwen {

using Uuid = std::array<uint8_t, 16>;

constexpr size_t kObjectHeaderSize = 32;

/// obj_phys_t, the beginning of every metadata block.
struct ObjectHeader {
  uint64_t checksum = 0;
  uint64_t oid = 0;
  uint64_t xid = 0;
  uint64_t type_and_subtype = 0;

  /// The block must hold at least `kObjectHeaderSize` bytes.
  static ObjectHeader read(ByteView block) {
    return {read_u64_le(block, 0), read_u64_le(block, 8), read_u64_le(block, 16), read_u64_le(block, 24)};
  }

  /// Without the storage flags.
  uint16_t type() const { return static_cast<uint16_t>(type_and_subtype); }
};

inline Uuid read_uuid(ByteView bytes, size_t offset) { return read_raw<Uuid>(bytes, offset); }

/// The bytes before the first zero byte as text, with U+FFFD for what is not UTF-8.
std::string fixed_name_to_string(ByteView field);

/// The checksum of everything behind the stored one; 0 for a length that is not a multiple of 4.
uint64_t fletcher64(ByteView block);

Result<void> verify_object_checksum(ByteView block, uint64_t block_number);

/// The blocks of a container. Cheap to copy, and safe to read from several threads.
struct BlockDevice {
  SharedSource source;
  uint32_t block_size = 0;

  /// Saturates, so that an absurd address fails as out of bounds.
  uint64_t offset_of(uint64_t address) const;

  Result<Bytes> read(uint64_t address, uint64_t count = 1) const;
  /// One block, read past the source's cache (see `BlockSource::read_passing`).
  Result<Bytes> read_passing(uint64_t address) const;
  Result<Bytes> read_verified(uint64_t address) const;
};

}  // namespace brackwen
