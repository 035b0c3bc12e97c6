/*
 * Serves reads from an LRU cache of 4096-byte blocks laid over another source, and keeps a record
 * of the blocks that failed. Both read methods check the range, then the record, and hand long
 * reads to read_long. Shorter reads go block by block: read_at fills the cache through block(),
 * while read_passing uses what is there and adds nothing. Reads of a single block reach the inner
 * source through read_inner, which writes the record that check_not_failed consults.
 */
#include "brackwen-block/cached_source.h"

#include <algorithm>

namespace brackwen {

BlockResult<void> CachedSource::read_at(uint64_t offset, MutableByteView buffer) const {
  TRY(check_range(offset, buffer.size()));
  TRY(check_not_failed(offset, buffer.size()));
  // The limit is 16 blocks, so 65536 bytes still go through the cache and 65537 do not.
  if (buffer.size() > kMaxCachedRead) return read_long(offset, buffer);

  while (!buffer.empty()) {
    const Block content = TRY(block(offset / kBlockSize));
    // Offset 5000 lies at byte 904 of block 1, so at most 3192 bytes are copied before the loop
    // goes on at the start of block 2.
    const ByteView piece = clamped_slice(*content, offset % kBlockSize, buffer.size());
    copy_bytes(piece, buffer);
    buffer = buffer.subspan(piece.size());
    offset += piece.size();
  }
  return {};
}

BlockResult<void> CachedSource::read_passing(uint64_t offset, MutableByteView buffer) const {
  TRY(check_range(offset, buffer.size()));
  TRY(check_not_failed(offset, buffer.size()));
  if (buffer.size() > kMaxCachedRead) return read_long(offset, buffer);

  while (!buffer.empty()) {
    const size_t length = std::min<uint64_t>(buffer.size(), kBlockSize - offset % kBlockSize);
    if (const auto cached = blocks_.find(offset / kBlockSize)) {
      copy_bytes(ByteView(**cached).subspan(offset % kBlockSize, length), buffer);
    } else {
      // A miss goes straight into the caller's buffer and is not inserted, so it evicts nothing.
      TRY(read_inner(offset, buffer.first(length)));
    }
    buffer = buffer.subspan(length);
    offset += length;
  }
  return {};
}

BlockResult<CachedSource::Block> CachedSource::block(uint64_t number) const {
  if (auto cached = blocks_.find(number)) return std::move(*cached);

  const uint64_t start = number * kBlockSize;
  // The read fills it, all but the tail of the source's last block.
  auto content = std::make_shared_for_overwrite<std::array<uint8_t, kBlockSize>>();
  // Callers have checked the range, so start lies below size() and the subtraction cannot wrap. A
  // source of 10000 bytes has 1808 bytes in block 2, and the other 2288 are zeroed.
  const size_t filled = std::min<uint64_t>(kBlockSize, size() - start);
  std::fill(content->begin() + filled, content->end(), 0);
  // A failure returns before the insert, so the cache holds only blocks that were read in full.
  TRY(read_inner(start, MutableByteView(*content).first(filled)));
  blocks_.insert(number, content);
  return content;
}

BlockResult<void> CachedSource::read_long(uint64_t offset, MutableByteView buffer) const {
  auto done = inner_->read_at(offset, buffer);
  if (done || done.error().kind() != BlockError::Kind::Io) return done;

  // Finding the block that failed costs its retries once more; after that, every read that touches it fails at once.
  while (!buffer.empty()) {
    const size_t length = std::min<uint64_t>(buffer.size(), kBlockSize - offset % kBlockSize);
    TRY(read_inner(offset, buffer.first(length)));
    buffer = buffer.subspan(length);
    offset += length;
  }
  return {};  // The failure passed, and every byte has now been read.
}

BlockResult<void> CachedSource::read_inner(uint64_t offset, MutableByteView buffer) const {
  auto done = inner_->read_at(offset, buffer);
  if (done || done.error().kind() != BlockError::Kind::Io) return done;

  const std::lock_guard lock(failed_mutex_);
  if (failed_.size() < kMaxFailedBlocks) {
    // The offset alone names the block, so the range must not cross a block boundary. An error
    // already recorded for the block is kept.
    failed_.emplace(offset / kBlockSize, done.error());
    any_failed_ = true;
  }
  return done;
}

BlockResult<void> CachedSource::check_not_failed(uint64_t offset, uint64_t length) const {
  if (!any_failed_ || length == 0) return {};
  const std::lock_guard lock(failed_mutex_);
  const auto first = failed_.lower_bound(offset / kBlockSize);
  // The last byte of the range decides the last block: offset 4096 with length 4096 ends in block
  // 1, not 2. The early return for length 0 keeps this subtraction from wrapping at offset 0.
  if (first != failed_.end() && first->first <= (offset + length - 1) / kBlockSize) return fail(first->second);
  return {};
}

}  // namespace brackwen
