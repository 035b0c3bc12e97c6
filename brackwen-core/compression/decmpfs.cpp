/*
 * Turns the value of a com.apple.decmpfs attribute, together with the resource fork for types that
 * need one, back into a file's content. decmpfs_decode reads the header, caps the declared size,
 * checks content stored inline and only then passes the bytes behind the header to decode, which
 * picks a decoder by type. The fork decoders walk a table and join the decoded pieces in table
 * order. Failures come back as errors in the Result, and nothing is kept between calls.
 */
#include "brackwen-core/compression/decmpfs.h"

#include "brackwen-base/checked.h"
#include "brackwen-base/inflate.h"
#include "brackwen-core/compression/lzfse.h"
#include "brackwen-core/compression/lzvn.h"

namespace brackwen {
namespace {

constexpr uint8_t kRawMarker = 0xCC;
constexpr size_t kChunkSize = 64 * kKiB;
constexpr size_t kMinZlibForkSize = 268;
constexpr size_t kMaxZlibBlocks = 65536;

/// Room for what `compressed` can inflate to, so that a few bytes cannot claim the whole declared size.
Bytes inflate_buffer(ByteView compressed, size_t declared_size) {
  // The buffer's size is also the output limit that the decoders see, so the callers shrink it
  // afterwards to the length really produced.
  return Bytes(std::min(declared_size, compressed.size() * kMaxInflateRatio));
}

// No zlib stream begins with the method 15, so that marks a stored piece. Like a stream, it may not hold more than the
// output has room for: cut to fit, the file would lose its end without a word.
Expected<size_t, InflateError> decode_zlib_piece(ByteView piece, MutableByteView output) {
  // The first byte is read unchecked, so a piece must not be empty: decode_zlib_inline returns
  // early and the fork loop refuses size 0. For example, 0x78 has the low bits 8 and is inflated,
  // while 0xFF has 15 and the bytes behind it are copied.
  if ((piece[0] & 0x0F) != 0x0F) return inflate_zlib(piece, output);
  const ByteView stored = piece.subspan(1);
  if (stored.size() > output.size()) return tl::unexpected(InflateError{.output_too_long = true});
  copy_bytes(stored, output);
  return stored.size();
}

/// What it holds past `limit` is left for the caller to find.
Result<Bytes> decode_lzvn_piece(ByteView piece, uint64_t limit) {
  // As a stream, a leading end marker would decode to nothing, so it can flag stored content
  // instead: 06 41 42 yields the two bytes 41 42.
  if (!piece.empty() && piece[0] == kLzvnEndOfStream) return to_bytes(piece.subspan(1));
  return lzvn_decode(piece, limit);
}

Result<Bytes> decode_zlib_inline(ByteView payload, size_t declared_size) {
  // An empty payload is empty content and not an error; returning here also keeps
  // decode_zlib_piece from reading a first byte that is not there.
  if (payload.empty()) return Bytes();
  Bytes content = inflate_buffer(payload, declared_size);
  const auto produced = decode_zlib_piece(payload, content);
  if (!produced && produced.error().output_too_long) {
    return invalid_structure("decmpfs Zlib stream exceeded declared output limit");
  }
  if (!produced) return invalid_structure("decmpfs Zlib decode failed: {}", produced.error().description);
  content.resize(*produced);
  return content;
}

Result<Bytes> decode_zlib_resource_fork(ByteView fork, size_t declared_size) {
  constexpr size_t kEntrySize = 8;
  if (fork.size() < kMinZlibForkSize) return invalid_structure("ResourceFork too short");
  const size_t data_offset = read_u32_be(fork, 0);
  // Eight bytes must follow the offset: the four skipped below and the four of the block count,
  // which is read without a further test.
  if (data_offset + 8 > fork.size()) return invalid_structure("ResourceFork data offset out of bounds");

  // The block count, the table, then the blocks, whose offsets count from here.
  const ByteView resource = fork.subspan(data_offset + 4);
  const size_t count = read_u32_le(resource, 0);
  if (count > kMaxZlibBlocks) return invalid_structure("ResourceFork Zlib block count exceeds safety cap");
  // Keeps every table read in the loop within the resource. A count of 2 needs 4 + 2 * 8 = 20
  // bytes.
  if (4 + count * kEntrySize > resource.size()) return invalid_structure("ResourceFork Zlib block table truncated");

  Bytes content = inflate_buffer(fork, declared_size);
  size_t length = 0;
  size_t consumed = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t offset = read_u32_le(resource, 4 + i * kEntrySize);
    const size_t size = read_u32_le(resource, 8 + i * kEntrySize);
    // Blocks that add up to more than the fork overlap, and would have the same bytes inflated without end.
    consumed += size;
    if (size == 0 || !range_fits(offset, size, resource.size()) || consumed > resource.size() + declared_size) {
      return invalid_structure("ResourceFork Zlib chunk out of bounds");
    }
    // Pieces are written back to back. Each gets only the rest of the buffer as output, so
    // `length` cannot pass the buffer's end.
    const auto produced = decode_zlib_piece(resource.subspan(offset, size), MutableByteView(content).subspan(length));
    if (!produced && produced.error().output_too_long) {
      return invalid_structure("ResourceFork Zlib exceeded declared output limit");
    }
    if (!produced) return invalid_structure("ResourceFork Zlib chunk {} error: {}", i, produced.error().description);
    length += *produced;
  }
  // The buffer was sized by an upper bound; without this cut its unused tail would count as
  // content.
  content.resize(length);
  return content;
}

// The table holds offsets only: a chunk runs from its own entry to the next, and the last entry
// just closes the last chunk. A table of 12 bytes has three offsets and so two chunks: the loop
// takes entries 0 and 4 and stops at 8, because 8 + 4 is not below 12.
Result<Bytes> decode_chunked_fork(ByteView fork, size_t declared_size,
                                  Result<Bytes> (*decode_chunk)(ByteView, uint64_t)) {
  constexpr size_t kOffsetSize = 4;
  if (fork.size() < 2 * kOffsetSize) return invalid_structure("Chunked ResourceFork too short");
  // The first word serves twice: it is where the first chunk starts and, as the table ends there,
  // also the table's length in bytes.
  const size_t table_size = read_u32_le(fork, 0);
  if (table_size > fork.size() || table_size < 2 * kOffsetSize || table_size % kOffsetSize != 0) {
    return invalid_structure("Invalid chunked ResourceFork offset table");
  }

  Bytes content;
  content.reserve(std::min(declared_size, table_size / kOffsetSize * kChunkSize));
  for (size_t entry = 0; entry + kOffsetSize < table_size; entry += kOffsetSize) {
    const size_t start = read_u32_le(fork, entry);
    const size_t end = read_u32_le(fork, entry + kOffsetSize);
    if (end < start || end > fork.size()) return invalid_structure("Chunked ResourceFork slice out of bounds");

    // Cannot wrap, because a chunk larger than `remaining` is refused before it is appended.
    const size_t remaining = declared_size - content.size();
    // The limit does not bind the decoders fully: a stored LZVN piece is returned whole, for
    // example. That is why the chunk's size is tested again below.
    const Bytes chunk = TRY(decode_chunk(fork.subspan(start, end - start), std::min(remaining, kChunkSize)));
    if (chunk.size() > remaining) {
      return invalid_structure("Chunked ResourceFork chunk {} decodes past the declared size of {} bytes",
                               entry / kOffsetSize, declared_size);
    }
    append(content, chunk);
  }
  return content;
}

Result<Bytes> decode_lzvn_resource_fork(ByteView fork, size_t declared_size) {
  return decode_chunked_fork(fork, declared_size, decode_lzvn_piece);
}

Result<Bytes> decode_lzfse_resource_fork(ByteView fork, size_t declared_size) {
  return decode_chunked_fork(fork, declared_size, lzfse_decode);
}

/// The content of an inline payload that is stored uncompressed behind its marker byte; none for any other payload.
std::optional<ByteView> stored_content(CompressionType type, ByteView payload) {
  if (payload.empty()) return std::nullopt;
  // These tests must agree with the markers that decode_zlib_piece and decode_lzvn_piece act on,
  // or check_stored_size would judge content that is then decoded another way.
  const bool stored = (type == CompressionType::ZlibInline && (payload[0] & 0x0F) == 0x0F) ||
                      (type == CompressionType::LzvnInline && payload[0] == kLzvnEndOfStream);
  return stored ? std::optional(payload.subspan(1)) : std::nullopt;
}

Result<Bytes> decode(CompressionType type, size_t size, ByteView payload, std::optional<ByteView> fork) {
  switch (type) {
    case CompressionType::ZlibInline: return decode_zlib_inline(payload, size);
    case CompressionType::LzvnInline: return decode_lzvn_piece(payload, size);
    case CompressionType::LzfseInline: return lzfse_decode(payload, size);
    case CompressionType::RawInline:
      // The marker is dropped only when the size confirms it. With 5 bytes declared, a 6-byte
      // payload that begins with 0xCC loses that byte, while a 5-byte one is content from its
      // first byte on. The sum cannot wrap, as decmpfs_decode has capped the size.
      return to_bytes(payload.size() == size + 1 && payload[0] == kRawMarker ? payload.subspan(1) : payload);
    case CompressionType::ZlibFork:
      if (!fork) return invalid_structure("Missing com.apple.ResourceFork for Zlib compressed file");
      return decode_zlib_resource_fork(*fork, size);
    case CompressionType::LzvnFork:
      if (!fork) return invalid_structure("Missing com.apple.ResourceFork for LZVN compressed file");
      return decode_lzvn_resource_fork(*fork, size);
    case CompressionType::LzfseFork:
      if (!fork) return invalid_structure("Missing com.apple.ResourceFork for LZFSE compressed file");
      return decode_lzfse_resource_fork(*fork, size);
  }
  return fail(ApfsError::unsupported_compression(static_cast<uint32_t>(type)));
}

}  // namespace

std::optional<DecmpfsHeader> DecmpfsHeader::read(ByteView value) {
  if (value.size() < kSize || !has_magic(value, 0, "fpmc")) return std::nullopt;
  // The type is not checked here. The enum's uint32_t base can hold any number, so each switch
  // over it needs the fallback that follows it.
  return DecmpfsHeader{static_cast<CompressionType>(read_u32_le(value, 4)), read_u64_le(value, 8)};
}

std::string_view compression_label(CompressionType type) {
  switch (type) {
    case CompressionType::ZlibInline: return "Zlib (inline)";
    case CompressionType::ZlibFork: return "Zlib (ResourceFork)";
    case CompressionType::LzvnInline: return "LZVN (inline)";
    case CompressionType::LzvnFork: return "LZVN (ResourceFork)";
    case CompressionType::RawInline: return "Raw (inline)";
    case CompressionType::LzfseInline: return "LZFSE (inline)";
    case CompressionType::LzfseFork: return "LZFSE (ResourceFork)";
  }
  return "APFS Compressed";
}

Result<void> check_stored_size(ByteView value) {
  const std::optional<DecmpfsHeader> header = DecmpfsHeader::read(value);
  if (!header) return {};
  const std::optional<ByteView> stored = stored_content(header->type, value.subspan(DecmpfsHeader::kSize));
  if (stored && stored->size() != header->declared_size) {
    return invalid_structure("The compressed file's content is stored as {} bytes, but its header declares {}",
                             stored->size(), header->declared_size);
  }
  return {};
}

Result<Bytes> decmpfs_decode(ByteView value, std::optional<ByteView> resource_fork) {
  const std::optional<DecmpfsHeader> header = DecmpfsHeader::read(value);
  if (!header) return invalid_structure("Invalid com.apple.decmpfs header");
  const uint64_t size = header->declared_size;
  // Must come before decoding, because the declared size sets buffer sizes and output limits.
  if (size > kMaxDecodedBytes) {
    return invalid_structure("decmpfs declared size {} exceeds safety cap ({} bytes)", size, kMaxDecodedBytes);
  }
  // This also catches stored content shorter than declared, which the test after decoding lets
  // through.
  TRY(check_stored_size(value));
  Bytes content = TRY(decode(header->type, size, value.subspan(DecmpfsHeader::kSize), resource_fork));
  // More than declared means that the size or the data is damaged: either way, what a cut would deliver is not the
  // file. Less is found by the reader, which fails where the content ends too soon.
  if (content.size() > size) {
    return invalid_structure("The compressed file's content decodes to {} bytes, but its header declares {}",
                             content.size(), size);
  }
  return content;
}

}  // namespace brackwen
