/*
 * Writes file data to the block store and reports the extents it made. The data is first cut into
 * runs of whole blocks, holes or not; runs with data are then allocated, encrypted and written,
 * while holes take no space. Results are kept per data object, so streams that share one also
 * share its extents.
 */
#include "support/image_builder/stream_writer.h"

#include <algorithm>
#include <utility>

namespace brackwen::test::disk {
namespace {

// Has to be a multiple of the block size, since write_extent counts the blocks done by dividing.
constexpr uint64_t kBufferSize = 1 << 20;
constexpr uint64_t kMovedByBlocks = 1000;

struct Run {
  uint64_t offset;
  uint64_t length;
  bool is_hole;
};

std::vector<Run> cut_into_runs(const StreamData& data, uint64_t block_size) {
  const bool looks_for_holes = data.options.zero_blocks != ZeroBlocks::kWritten;
  // Rounded up to whole blocks: 5000 bytes with 4096-byte blocks end at 8192.
  const uint64_t end = (data.content.size() + block_size - 1) / block_size * block_size;
  // Only the blocks that may hold data are looked at; the rest are known to be zeros.
  std::vector<std::pair<uint64_t, uint64_t>> looked_at{{0, end}};
  if (looks_for_holes && !data.content.pieces().empty()) {
    looked_at.clear();
    for (const auto& [offset, length] : data.content.pieces()) {
      const uint64_t from = offset / block_size * block_size;
      const uint64_t to = std::min(end, (offset + length + block_size - 1) / block_size * block_size);
      // Pieces that meet or overlap after rounding are merged, so that no block is visited twice.
      // This relies on pieces in ascending order.
      if (!looked_at.empty() && looked_at.back().second >= from) {
        looked_at.back().second = std::max(looked_at.back().second, to);
      } else {
        looked_at.emplace_back(from, to);
      }
    }
  }

  std::vector<Run> runs;
  const auto add = [&](uint64_t offset, uint64_t length, bool is_hole) {
    // Data arrives block by block, so a run meets the limit exactly. With extent_blocks of zero
    // the limit is zero, which no run's length equals, and nothing is cut. A hole added in one
    // step can exceed the limit.
    if (runs.empty() || runs.back().is_hole != is_hole ||
        runs.back().length == data.options.extent_blocks * block_size) {
      runs.push_back({offset, 0, is_hole});
    }
    runs.back().length += length;
  };
  // Stays empty when zeros are to be written anyway, so the reads below fetch nothing.
  Bytes block(looks_for_holes ? block_size : 0);
  uint64_t done = 0;
  for (const auto& [from, to] : looked_at) {
    if (done < from) add(done, from - done, true);
    for (uint64_t offset = from; offset < to; offset += block_size) {
      data.content.read(offset, block);
      add(offset, block_size, looks_for_holes && is_all_zero(block));
    }
    done = to;
  }
  if (done < end) add(done, end - done, true);
  return runs;
}

}  // namespace

StreamWriter::StreamWriter(BlockStore& store, Bytes key, CryptoId crypto_id)
    : store_(store), key_(std::move(key)), crypto_id_(crypto_id) {}

std::vector<ExtentLayout> StreamWriter::write(const Stream& stream) {
  if (stream.hole_size > 0)
    return {{.length = units_to_hold(stream.hole_size, store_.block_size()) * store_.block_size()}};
  // The key is the data object's address, not its bytes: equal contents in two objects are written
  // twice.
  const auto [known, is_new] = written_.try_emplace(stream.data.get());
  if (is_new) known->second = write_data(*stream.data);
  return known->second;
}

std::vector<ExtentLayout> StreamWriter::write_data(const StreamData& data) {
  std::vector<ExtentLayout> extents;
  for (const Run& run : cut_into_runs(data, store_.block_size())) {
    if (!run.is_hole) {
      // An unused block between extents shows up a reader that runs on past the end of one.
      if (!extents.empty()) store_.allocate();
      extents.push_back(write_extent(data.content, run.offset, run.length));
    } else if (data.options.zero_blocks == ZeroBlocks::kHoles) {
      // The block stays zero, which marks a hole. With kGaps the run leaves no extent, only a jump
      // in the offsets.
      extents.push_back({.offset = run.offset, .length = run.length});
    }
  }
  return extents;
}

ExtentLayout StreamWriter::write_extent(const Content& content, uint64_t offset, uint64_t length) {
  const uint64_t address = store_.allocate(length / store_.block_size());
  // At address 50, kMoved encrypts with 1050 and records 1050, while kZero encrypts with 50 and
  // records 0.
  const uint64_t tweak = address + (crypto_id_ == CryptoId::kMoved ? kMovedByBlocks : 0);
  Bytes buffer;
  for (uint64_t done = 0; done < length; done += buffer.size()) {
    buffer.resize(std::min(kBufferSize, length - done));
    content.read(offset + done, buffer);
    const uint64_t blocks_done = done / store_.block_size();
    // The tweak advances with the address, so the cut into buffers does not show in the result:
    // with 4096-byte blocks the second buffer starts 256 further on in both.
    store_.write_data(address + blocks_done, buffer, key_, tweak + blocks_done);
  }
  return {offset, length, address, crypto_id_ == CryptoId::kZero ? 0 : tweak};
}

}  // namespace brackwen::test::disk
