/*
 * Wraps raw disk sectors in a compressed disk image file. `wrap_in_udif` checks the input and cuts
 * it into one piece per table, `add_table` stores the piece's chunks and describes them in a
 * table, and `finish` appends the property list with all tables and then the trailer. The tables
 * hold file offsets, so chunk data has to stay at the start of the file, in the order it was
 * added. `finish` empties the writer and is called once, last.
 */
#include "support/image_builder/udif.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "support/image_builder/compression.h"
#include "support/image_builder/object.h"
#include "support/image_builder/xml_plist.h"

namespace brackwen::test {
namespace {

using disk::kSectorSize;

constexpr uint32_t kEndOfTable = 0xFFFFFFFF;
// A multiple of three, so 39 bytes become 52 characters and "=" padding can only occur on the last
// line.
constexpr size_t kBytesPerBase64Line = 39;

std::string base64_lines(std::span<const uint8_t> bytes) {
  std::string lines;
  for (const auto piece : pieces_of(bytes, kBytesPerBase64Line)) {
    // Larger than the 52 characters of a full line, because `EVP_EncodeBlock` also writes a
    // terminating zero, which the returned length leaves out.
    std::array<uint8_t, 2 * kBytesPerBase64Line> line{};
    const int length = EVP_EncodeBlock(line.data(), piece.data(), static_cast<int>(piece.size()));
    lines.append("\t").append(line.begin(), line.begin() + length).append("\n");
  }
  return lines;
}

class UdifWriter {
 public:
  explicit UdifWriter(const UdifOptions& options) : options_(options) {}

  void add_table(std::span<const uint8_t> content) {
    const auto chunks = pieces_of(content, options_.chunk_sectors * kSectorSize);
    Packer table;
    // States the first sector this table covers; its rows count from there. With the default
    // options the second table states 1024 and its first row says sector 0. The row count includes
    // the closing row.
    table.text("mish").be32(1).be64(sector_count_).be64(content.size() / kSectorSize).at(200).be32(chunks.size() + 1);
    uint64_t sector = 0;
    for (const auto chunk : chunks) {
      const size_t start = file_.size();
      const uint32_t type = store(chunk);
      // The offset is taken before `store` and the length after it, so a chunk stored without
      // bytes gets length 0.
      table.be32(type).be32(0).be64(sector).be64(chunk.size() / kSectorSize).be64(start).be64(file_.size() - start);
      sector += chunk.size() / kSectorSize;
    }
    table.be32(kEndOfTable).be32(0).be64(sector).be64(0).be64(file_.size()).be64(0);
    tables_ += fmt::format("<dict>\n<key>Data</key>\n<data>\n{}</data>\n</dict>\n", base64_lines(table.take()));
    sector_count_ += sector;
  }

  Bytes finish() {
    const std::string plist = disk::xml_plist(
        fmt::format("<key>resource-fork</key>\n<dict>\n<key>blkx</key>\n<array>\n{}</array>\n</dict>\n", tables_));
    // Taken before the property list is appended: it is both the length of the chunk data and the
    // offset of the list.
    const size_t data_size = file_.size();
    Packer trailer;
    trailer.text("koly").be32(4).be32(kSectorSize).be32(1).at(32).be64(data_size);
    trailer.at(216).be64(data_size).be64(plist.size()).at(488).be32(1).be64(sector_count_).at(kSectorSize);
    return file_.text(plist).raw(trailer.take()).take();
  }

 private:
  /// Returns the type that the chunk was stored as.
  uint32_t store(std::span<const uint8_t> chunk) {
    // Only chunks with data advance the rotation. With types {raw, zlib}, the chunks data, zeros,
    // data become raw, `zero_chunk_type`, zlib.
    const uint32_t type = is_all_zero(chunk) ? options_.zero_chunk_type
                                             : options_.chunk_types[data_chunks_++ % options_.chunk_types.size()];
    if (type == kUdifZlib) {
      file_.raw(zlib_encode(chunk));
    } else if (type != kUdifZeros && type != kUdifFree) {
      file_.raw(chunk);
    }
    return type;
  }

  const UdifOptions& options_;
  Packer file_;
  std::string tables_;
  uint64_t sector_count_ = 0;
  size_t data_chunks_ = 0;
};

}  // namespace

Bytes wrap_in_udif(std::span<const uint8_t> content, const UdifOptions& options) {
  if (content.size() % kSectorSize != 0) throw std::invalid_argument("a disk is a whole number of sectors");
  // `store` takes a remainder by the number of types, which must not be zero.
  if (options.chunk_types.empty()) throw std::invalid_argument("no chunk type given");
  UdifWriter writer(options);
  for (const auto piece : pieces_of(content, options.chunks_per_table * options.chunk_sectors * kSectorSize)) {
    writer.add_table(piece);
  }
  return writer.finish();
}

}  // namespace brackwen::test
