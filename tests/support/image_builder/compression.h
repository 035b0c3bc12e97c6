#pragma once

#include <optional>

#include "support/image_builder/bytes.h"
#include "support/image_builder/lzvn_encoder.h"

namespace brackwen::test {

/// The values are the decmpfs type numbers.
enum class Compression : uint8_t {
  kZlibInline = 3,
  kZlibFork = 4,
  kLzvnInline = 7,
  kLzvnFork = 8,
  kRawInline = 9,
  kLzfseInline = 11,
  kLzfseFork = 12,
};

enum class ChunkForm : uint8_t {
  kEncoded,     ///< A zlib or LZVN stream, an LZFSE container with one LZVN block, or bare bytes for the raw type.
  kStored,      ///< The type's marker byte, then the bytes as they are.
  kLzfseRaw,    ///< An LZFSE container with one uncompressed block.
  kLzfseMixed,  ///< An LZFSE container with an uncompressed block and then an LZVN block.
};

/// The values of "com.apple.decmpfs" and "com.apple.ResourceFork".
struct CompressedFile {
  Bytes decmpfs = {};
  std::optional<Bytes> resource_fork = std::nullopt;
};

/// A resource fork holds chunks of 64 KiB, which take `forms` in turn. An inline payload is a single chunk.
CompressedFile compress(std::span<const uint8_t> content, Compression type,
                        const std::vector<ChunkForm>& forms = {ChunkForm::kEncoded});

// The pieces, for values that `compress` would never make.

Bytes decmpfs_value(uint32_t type, uint64_t declared_size, std::span<const uint8_t> payload = {});
Bytes zlib_encode(std::span<const uint8_t> input);
/// The fork of type 4.
Bytes zlib_resource_fork(const std::vector<Bytes>& chunks);
/// The fork of types 8 and 12.
Bytes chunked_resource_fork(const std::vector<Bytes>& chunks);

}  // namespace brackwen::test
