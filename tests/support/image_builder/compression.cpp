/*
 * Encodes file content the way compressed files store it, for tests that read it back. Inline
 * types put one encoded payload behind the header of the decmpfs value. Fork types leave only the
 * header there, cut the content into 64 KiB chunks, and place the encoded chunks in a resource
 * fork behind a table that locates them. The requested chunk forms decide how each chunk is
 * stored.
 */
#include "support/image_builder/compression.h"

#include <zlib.h>

#include <stdexcept>

namespace brackwen::test {
namespace {

constexpr size_t kChunkSize = 65536;
constexpr size_t kForkHeaderSize = 256;

Bytes stored(uint8_t marker, std::span<const uint8_t> chunk) { return Packer().u8(marker).raw(chunk).take(); }

Bytes lzfse_chunk(std::span<const uint8_t> chunk, ChunkForm form) {
  if (form == ChunkForm::kStored) return stored(0xFF, chunk);
  size_t raw_size = 0;
  if (form == ChunkForm::kLzfseRaw) raw_size = chunk.size();
  // The first half goes in raw and the rest encoded: 5 bytes split into 2 and 3. With kEncoded the
  // raw size stays zero. An empty chunk gets neither block, just the end mark.
  if (form == ChunkForm::kLzfseMixed) raw_size = chunk.size() / 2;

  Packer container;
  if (raw_size > 0) container.text("bvx-").u32(raw_size).raw(chunk.first(raw_size));
  if (raw_size < chunk.size()) {
    const Bytes encoded = lzvn_encode(chunk.subspan(raw_size));
    container.text("bvxn").u32(chunk.size() - raw_size).u32(encoded.size()).raw(encoded);
  }
  return container.text("bvx$").take();
}

Bytes encode_chunk(std::span<const uint8_t> chunk, Compression type, ChunkForm form) {
  if (type == Compression::kLzfseInline || type == Compression::kLzfseFork) return lzfse_chunk(chunk, form);
  const bool is_stored = form == ChunkForm::kStored;
  if (!is_stored && form != ChunkForm::kEncoded) throw std::invalid_argument("this chunk form is for LZFSE only");

  if (type == Compression::kRawInline) return is_stored ? stored(0xCC, chunk) : Bytes(chunk.begin(), chunk.end());
  if (type == Compression::kLzvnInline || type == Compression::kLzvnFork) {
    return is_stored ? stored(0x06, chunk) : lzvn_encode(chunk);
  }
  return is_stored ? stored(0xFF, chunk) : zlib_encode(chunk);
}

/// The map of a classic resource fork that holds one resource, of type "cmpf".
Bytes resource_map() {
  Packer map;
  // Counts in a resource map are stored less one, so the zeros before and after the type name mean
  // one type and one resource.
  map.at(24).be16(28).be16(50).be16(0).text("cmpf").be16(0).be16(10).be16(1).be16(0xFFFF);
  return map.at(50).take();
}

}  // namespace

CompressedFile compress(std::span<const uint8_t> content, Compression type, const std::vector<ChunkForm>& forms) {
  if (forms.empty()) throw std::invalid_argument("no chunk form given");
  const auto number = static_cast<uint32_t>(type);
  if (type != Compression::kZlibFork && type != Compression::kLzvnFork && type != Compression::kLzfseFork) {
    // Inline content is a single chunk whatever its size, so only the first form counts.
    return {.decmpfs = decmpfs_value(number, content.size(), encode_chunk(content, type, forms.front()))};
  }
  std::vector<Bytes> chunks;
  for (const auto chunk : pieces_of(content, kChunkSize)) {
    // The number of chunks done so far is this chunk's index, so the forms repeat in turn: with
    // two forms, chunks 0 and 2 take the first.
    chunks.push_back(encode_chunk(chunk, type, forms[chunks.size() % forms.size()]));
  }
  return {decmpfs_value(number, content.size()),
          type == Compression::kZlibFork ? zlib_resource_fork(chunks) : chunked_resource_fork(chunks)};
}

Bytes decmpfs_value(uint32_t type, uint64_t declared_size, std::span<const uint8_t> payload) {
  return Packer().text("fpmc").u32(type).u64(declared_size).raw(payload).take();
}

Bytes zlib_encode(std::span<const uint8_t> input) {
  // Starts as the worst-case size, which compress2() replaces with the size it really used; the
  // buffer is then cut to that.
  uLongf size = compressBound(input.size());
  Bytes encoded(size);
  if (compress2(encoded.data(), &size, input.data(), input.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib failed");
  }
  encoded.resize(size);
  return encoded;
}

Bytes zlib_resource_fork(const std::vector<Bytes>& chunks) {
  Packer resource;
  resource.u32(chunks.size());
  // Offsets count from the start of the resource, past the count and one 8-byte entry per chunk.
  // With two chunks the first starts at 20.
  size_t offset = 4 + 8 * chunks.size();
  for (const Bytes& chunk : chunks) {
    resource.u32(offset).u32(chunk.size());
    offset += chunk.size();
  }
  for (const Bytes& chunk : chunks) resource.raw(chunk);

  const Bytes map = resource_map();
  // The extra 4 bytes are the length that precedes the resource in the data area.
  const size_t data_size = 4 + resource.size();
  Packer fork;
  fork.be32(kForkHeaderSize).be32(kForkHeaderSize + data_size).be32(data_size).be32(map.size()).at(kForkHeaderSize);
  return fork.be32(resource.size()).raw(resource.take()).raw(map).take();
}

Bytes chunked_resource_fork(const std::vector<Bytes>& chunks) {
  Packer fork;
  // The table has one offset more than there are chunks, the last marking the end. Chunks of 100
  // and 50 bytes give 12, 112 and 162.
  size_t offset = 4 * (chunks.size() + 1);
  fork.u32(offset);
  for (const Bytes& chunk : chunks) {
    offset += chunk.size();
    fork.u32(offset);
  }
  for (const Bytes& chunk : chunks) fork.raw(chunk);
  return fork.take();
}

}  // namespace brackwen::test
