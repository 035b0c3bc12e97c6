/*
 * Presents a disk image file made of separately stored chunks as one flat disk. Opening starts at
 * the 512-byte trailer at the file's end, which locates an XML property list whose tables become
 * the sorted chunk list. A read goes through the chunk map, which hands each piece to `read_chunk`
 * with its chunk. Raw pieces are read straight from the file, zero and free ones are filled, and
 * zlib ones are copied out of the whole decoded chunk, which a cache shares between reads.
 */
#include "brackwen-block/udif.h"

#include "brackwen-base/inflate.h"

namespace brackwen {
namespace {

constexpr size_t kTrailerSize = 512;
constexpr std::string_view kTrailerMagic = "koly";
constexpr size_t kDataForkOffsetOffset = 24;
constexpr size_t kXmlOffsetOffset = 216;
constexpr size_t kXmlLengthOffset = 224;
constexpr size_t kSectorCountOffset = 492;

constexpr uint32_t kZeroChunk = 0x00000000;
constexpr uint32_t kRawChunk = 0x00000001;
constexpr uint32_t kFreeChunk = 0x00000002;
constexpr uint32_t kZlibChunk = 0x80000005;

constexpr uint64_t kMaxXmlBytes = 64 * kMiB;
constexpr uint64_t kMaxChunkBytes = 64 * kMiB;
constexpr size_t kMaxCachedChunks = 16;
constexpr size_t kMaxCachedBytes = 16 * kMiB;

BlockResult<Bytes> decode_chunk(const BlockSource& file, const UdifChunk& chunk) {
  // The lengths come from the image, so both are limited before memory is set aside for them.
  if (chunk.out_len > kMaxChunkBytes) {
    return invalid_format("UDIF chunk output size {} exceeds safety cap ({})", chunk.out_len, kMaxChunkBytes);
  }
  if (chunk.chunk_type != kZlibChunk) {
    return fail(BlockError::unsupported_compression(fmt::format(
        "UDIF chunk type 0x{:08X} (convert DMG via 'hdiutil convert -format UDTO' for universal raw access)",
        chunk.chunk_type)));
  }
  // Bounds the read below and also the product that sizes the output buffer.
  if (chunk.in_len > kMaxChunkBytes) return invalid_format("UDIF zlib input chunk exceeds safety cap");

  const Bytes stored = TRY(file.read_vec(chunk.in_offset, chunk.in_len));
  // What the stream does not produce reads as zeros, and need not be kept.
  Bytes decoded(std::min(chunk.out_len, chunk.in_len * kMaxInflateRatio));
  const auto produced = inflate_zlib(stored, decoded);
  if (!produced && produced.error().output_too_long) {
    return invalid_format("UDIF zlib chunk exceeded declared uncompressed length (possible zip bomb)");
  }
  if (!produced) return invalid_format("UDIF zlib decompress error: {}", produced.error().description);
  // A stream that ends early has lost the rest of the chunk; zeros in its place would pass for the disk's bytes.
  if (*produced != chunk.out_len) {
    return invalid_format("UDIF zlib chunk at byte {} of the disk inflates to {} of its {} bytes", chunk.out_offset,
                          *produced, chunk.out_len);
  }
  // Here `decoded` holds exactly `out_len` bytes: it was never made longer than that, and the
  // stream filled that many.
  return decoded;
}

}  // namespace

bool UdifImage::has_trailer(const BlockSource& file) {
  // Without this test the subtraction below would wrap round for a short file. A read that fails
  // counts as no trailer.
  if (file.size() < kTrailerSize) return false;
  const auto magic = file.read_vec(file.size() - kTrailerSize, kTrailerMagic.size());
  return magic && chars_of(*magic) == kTrailerMagic;
}

BlockResult<std::shared_ptr<UdifImage>> UdifImage::open(SharedSource file) {
  if (file->size() < kTrailerSize) return invalid_format("UDIF DMG smaller than 512 bytes");
  const Bytes trailer = TRY(file->read_vec(file->size() - kTrailerSize, kTrailerSize));
  if (!has_magic(trailer, 0, kTrailerMagic)) return invalid_format("Missing UDIF 'koly' trailer");

  const uint64_t xml_offset = read_u64_be(trailer, kXmlOffsetOffset);
  const uint64_t xml_length = read_u64_be(trailer, kXmlLengthOffset);
  // The sum must be known to fit in 64 bits before the range is compared with the file's size.
  if (!checked_add(xml_offset, xml_length)) return invalid_format("UDIF XML offset overflow");
  if (xml_length == 0 || xml_length > kMaxXmlBytes || !range_fits(xml_offset, xml_length, file->size())) {
    return invalid_format("Invalid UDIF XML plist bounds");
  }
  const auto root = parse_xml_plist(TRY(file->read_vec(xml_offset, xml_length)));
  if (!root) return invalid_format("UDIF plist parse failed: {}", root.error());

  // Stored offsets in the tables are relative to the data fork, so its start is passed along to be
  // added to each.
  std::vector<UdifChunk> chunks = TRY(read_chunk_tables(*root, read_u64_be(trailer, kDataForkOffsetOffset)));
  const uint64_t declared_size = saturating_mul(read_u64_be(trailer, kSectorCountOffset), kUdifSectorSize);
  // The disk reaches to the later of the trailer's sector count and the last chunk's end. With 100
  // sectors declared (51,200 bytes) and a chunk that ends at 61,440, the size is 61,440. The
  // multiplication above saturates, so a huge count cannot wrap to a small size.
  const uint64_t size = std::max(declared_size, max_chunk_end(chunks).value_or(0));
  return std::shared_ptr<UdifImage>(new UdifImage(std::move(chunks), std::move(file), size));
}

UdifImage::UdifImage(std::vector<UdifChunk> chunks, SharedSource inner, uint64_t size)
    : chunks_(std::move(chunks)), inner_(std::move(inner)), size_(size), cache_(kMaxCachedChunks, kMaxCachedBytes) {}

BlockResult<void> UdifImage::read_at(uint64_t offset, MutableByteView buffer) const {
  TRY(check_range(offset, buffer.size()));
  return chunks_.read(offset, buffer, [&](const UdifChunk& chunk, uint64_t within, MutableByteView piece) {
    return read_chunk(chunk, within, piece);
  });
}

BlockResult<void> UdifImage::read_chunk(const UdifChunk& chunk, uint64_t within, MutableByteView piece) const {
  // Raw chunks bypass the cache, and only the bytes asked for are read.
  if (chunk.chunk_type == kRawChunk) {
    // The stored bytes after a shorter run belong to another chunk or to none.
    if (chunk.in_len != chunk.out_len) {
      return invalid_format("UDIF raw chunk at byte {} of the disk stores {} bytes for its {}", chunk.out_offset,
                            chunk.in_len, chunk.out_len);
    }
    // An offset too large for 64 bits becomes the largest value instead of wrapping round to
    // unrelated data near the file's start.
    return inner_->read_at(saturating_add(chunk.in_offset, within), piece);
  }
  // Filling first answers zero and free chunks, and a chunk that then fails to decode leaves
  // zeros, not the caller's old bytes.
  fill_zero(piece);
  if (chunk.chunk_type == kZeroChunk || chunk.chunk_type == kFreeChunk) return {};

  // The key is the chunk's address, so `chunks_` must stay unchanged after construction, or an
  // entry could come to stand for another chunk.
  DecodedChunk decoded = cache_.find(&chunk).value_or(nullptr);
  if (!decoded) {
    decoded = std::make_shared<const Bytes>(TRY(decode_chunk(*inner_, chunk)));
    // The cost is the capacity, the memory really held, not the size. `decoded` keeps its own
    // share of the bytes, so the copy below does not depend on the cache keeping the entry.
    cache_.insert(&chunk, decoded, decoded->capacity());
  }
  // For `within` 1000 and a piece of 512 bytes, this copies decoded bytes 1000 to 1511.
  copy_bytes(clamped_slice(*decoded, within, piece.size()), piece);
  return {};
}

}  // namespace brackwen
