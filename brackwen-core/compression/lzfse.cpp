/*
 * Decodes LZFSE data either as stored bytes behind a marker or as a run of blocks. lzfse_decode
 * hands its view to take_block, which recognises a block by its magic, returns its content and
 * moves the view past it.
 */
#include "brackwen-core/compression/lzfse.h"

#include "brackwen-core/compression/decmpfs.h"
#include "brackwen-core/compression/lzvn.h"

namespace brackwen {
namespace {

constexpr uint8_t kStoredMarker = 0xFF;
constexpr size_t kMagicSize = 4;
constexpr size_t kRawCountOffset = 4;
constexpr size_t kPayloadCountOffset = 8;
constexpr size_t kRawHeaderSize = 8;
constexpr size_t kLzvnHeaderSize = 12;

Result<Bytes> take_block(ByteView& input) {
  if (has_magic(input, 0, "bvx-")) {
    if (input.size() < kRawHeaderSize) return invalid_structure("Truncated LZFSE bvx- header");
    const size_t size = read_u32_le(input, kRawCountOffset);
    // The header test above keeps this subtraction from wrapping. With a size of 5, the payload is
    // bytes 8 to 12 and the next block begins at 13.
    if (size > input.size() - kRawHeaderSize) return invalid_structure("Truncated LZFSE bvx- payload");
    const ByteView payload = input.subspan(kRawHeaderSize, size);
    input = input.subspan(kRawHeaderSize + size);
    return to_bytes(payload);
  }
  if (has_magic(input, 0, "bvxn")) {
    if (input.size() < kLzvnHeaderSize) return invalid_structure("Truncated LZFSE bvxn header");
    const uint32_t limit = read_u32_le(input, kRawCountOffset);
    const size_t size = read_u32_le(input, kPayloadCountOffset);
    if (size > input.size() - kLzvnHeaderSize) return invalid_structure("Truncated LZFSE bvxn payload");
    const ByteView payload = input.subspan(kLzvnHeaderSize, size);
    input = input.subspan(kLzvnHeaderSize + size);
    return lzvn_decode(payload, limit);
  }
  // Reports the inline type's number for fork chunks as well, since nothing here tells the two
  // apart.
  return fail(ApfsError::unsupported_compression(static_cast<uint32_t>(CompressionType::LzfseInline)));
}

}  // namespace

Result<Bytes> lzfse_decode(ByteView input, uint64_t declared_size) {
  if (!input.empty() && input[0] == kStoredMarker) {
    if (input.size() - 1 > declared_size) return invalid_structure("LZFSE stored content exceeds the declared size");
    return to_bytes(input.subspan(1));
  }

  Bytes output;
  // Ends at the end marker or when too few bytes remain for a magic. Each block takes at least its
  // header, so even empty blocks move the loop on.
  while (input.size() >= kMagicSize && !has_magic(input, 0, "bvx$")) {
    const Bytes block = TRY(take_block(input));
    if (output.size() + block.size() > kMaxDecodedBytes) return invalid_structure("LZFSE output exceeds safety cap");
    append(output, block);
  }
  return output;
}

}  // namespace brackwen
