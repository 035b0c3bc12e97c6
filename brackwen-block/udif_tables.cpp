/*
 * Turns the binary tables in an image's property list into one list of chunks sorted by their
 * place on the disk. A table is a header of 204 bytes and then entries of 40 bytes, with
 * big-endian numbers. Sectors become byte offsets on the disk, and stored offsets become offsets
 * in the image file. A table without usable data or magic is passed over, but an entry whose
 * numbers overflow fails the whole call.
 */
#include "brackwen-block/udif_tables.h"

#include "brackwen-base/checked.h"
#include "brackwen-base/encoding.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr size_t kFirstSectorOffset = 8;
constexpr size_t kDataOffsetOffset = 24;
constexpr size_t kEntryCountOffset = 200;
constexpr size_t kEntriesOffset = 204;

constexpr size_t kEntrySize = 40;
constexpr size_t kEntrySectorOffset = 8;
constexpr size_t kEntrySectorCountOffset = 16;
constexpr size_t kEntryStoredOffset = 24;
constexpr size_t kEntryStoredLengthOffset = 32;

constexpr uint32_t kCommentType = 0x7FFFFFFE;
constexpr uint32_t kEndOfTableType = 0xFFFFFFFF;

constexpr size_t kMaxChunks = 262'144;
// The largest sector number whose byte offset still fits in 64 bits: (2^55 - 1) * 512 is 2^64 -
// 512.
constexpr uint64_t kMaxSectors = kMaxU64 / kUdifSectorSize;

std::optional<Bytes> blkx_data_bytes(const PlistValue& value) {
  if (const auto* data = value.as<Bytes>()) return *data;
  if (const auto* text = value.as<std::string>()) return base64_decode(trim_white_space(*text));
  return std::nullopt;
}

BlockResult<void> parse_mish_table(ByteView table, uint64_t data_fork_offset, std::vector<UdifChunk>& chunks) {
  if (table.size() < kEntriesOffset || !has_magic(table, 0, "mish")) return {};
  const uint64_t first_sector = read_u64_be(table, kFirstSectorOffset);
  // An overflow here is reported only once an entry needs the base, so a table of nothing but
  // skipped entries still passes.
  const auto base = checked_add(data_fork_offset, read_u64_be(table, kDataOffsetOffset));
  // The declared count is cut to the whole entries that are present: a table of 300 bytes has room
  // for (300 - 204) / 40 = 2, even if it declares 10.
  const size_t count =
      std::min<size_t>(read_u32_be(table, kEntryCountOffset), (table.size() - kEntriesOffset) / kEntrySize);

  for (size_t i = 0; i < count; ++i) {
    // `chunks` gathers the entries of all tables, so the limit holds for the image, not for one
    // table.
    if (chunks.size() >= kMaxChunks) return invalid_format("UDIF chunk table exceeds safety cap");
    const ByteView entry = table.subspan(kEntriesOffset + i * kEntrySize, kEntrySize);
    const uint32_t type = read_u32_be(entry, 0);
    const uint64_t sector_count = read_u64_be(entry, kEntrySectorCountOffset);
    // Skipped before the range checks, so the other fields of such entries cannot cause an error.
    // The end marker does not stop the loop.
    if (type == kEndOfTableType || type == kCommentType || sector_count == 0) continue;

    // A sum that overflows saturates, and the next check then rejects it.
    const uint64_t sector = saturating_add(first_sector, read_u64_be(entry, kEntrySectorOffset));
    if (sector > kMaxSectors) return invalid_format("UDIF chunk sector offset overflow");
    if (sector_count > kMaxSectors) return invalid_format("UDIF chunk length overflow");
    const auto in_offset = base ? checked_add(*base, read_u64_be(entry, kEntryStoredOffset)) : std::nullopt;
    if (!in_offset) return invalid_format("UDIF input offset overflow");

    // With first sector 100, entry sector 8 and a count of 16, the chunk starts at byte 55,296 and
    // is 8192 long.
    chunks.push_back({sector * kUdifSectorSize, sector_count * kUdifSectorSize, *in_offset,
                      read_u64_be(entry, kEntryStoredLengthOffset), type});
  }
  return {};
}

}  // namespace

BlockResult<std::vector<UdifChunk>> read_chunk_tables(const PlistValue& root, uint64_t data_fork_offset) {
  const auto* tables = root["resource-fork"]["blkx"].as<PlistValue::Array>();
  if (tables == nullptr) return invalid_format("UDIF plist missing resource-fork/blkx");

  std::vector<UdifChunk> chunks;
  for (const PlistValue& table : *tables) {
    if (const auto bytes = blkx_data_bytes(table["Data"])) TRY(parse_mish_table(*bytes, data_fork_offset, chunks));
  }
  // Stable, so chunks with the same start keep the order of their tables.
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const UdifChunk& a, const UdifChunk& b) { return a.out_offset < b.out_offset; });
  return chunks;
}

std::optional<uint64_t> max_chunk_end(const std::vector<UdifChunk>& chunks) {
  std::optional<uint64_t> end;
  // An empty optional compares less than any value, so an end that overflows never replaces a real
  // one. The result is empty if there are no chunks or every end overflows.
  for (const UdifChunk& chunk : chunks) end = std::max(end, checked_add(chunk.out_offset, chunk.out_len));
  return end;
}

}  // namespace brackwen
