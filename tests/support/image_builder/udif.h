#pragma once

#include "support/image_builder/bytes.h"

namespace brackwen::test {

constexpr uint32_t kUdifZeros = 0;
constexpr uint32_t kUdifRaw = 1;
constexpr uint32_t kUdifFree = 2;
constexpr uint32_t kUdifZlib = 0x80000005;

struct UdifOptions {
  /// Chunks that hold data take these types in turn. Any type but zlib labels the bytes as they are.
  std::vector<uint32_t> chunk_types = {kUdifZlib};
  /// The type of chunks that hold only zeros.
  uint32_t zero_chunk_type = kUdifFree;
  size_t chunk_sectors = 64;
  size_t chunks_per_table = 16;
};

/// The bytes of a .dmg file. `content` is a whole number of 512-byte sectors.
Bytes wrap_in_udif(std::span<const uint8_t> content, const UdifOptions& options = {});

}  // namespace brackwen::test
