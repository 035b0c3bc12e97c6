#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "brackwen-base/lru_cache.h"
#include "brackwen-block/block_source.h"

namespace brackwen {

/// Keeps the most recently read blocks of another source. Long reads pass by, so a bulk copy does not push the
/// metadata out.
///
/// A block whose read failed with an I/O error, after the retries below this layer, stays failed for the life of this
/// source: a read that touches it fails at once with the same error. Remembering a failure can only make a read fail
/// sooner, never answer bytes that were not read. At most `kMaxFailedBlocks` are remembered; failures past that are
/// paid in full each time.
class CachedSource final : public BlockSource {
 public:
  static constexpr size_t kBlockSize = 4096;
  static constexpr size_t kCapacity = 2048;
  static constexpr size_t kMaxCachedRead = 16 * kBlockSize;
  static constexpr size_t kMaxFailedBlocks = 1024;

  explicit CachedSource(SharedSource inner) : inner_(std::move(inner)) {}

  uint64_t size() const override { return inner_->size(); }
  uint32_t sector_size() const override { return inner_->sector_size(); }
  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override;
  BlockResult<void> read_passing(uint64_t offset, MutableByteView buffer) const override;
  std::string_view kind_name() const override { return inner_->kind_name(); }

 private:
  /// The last block of the source fills only a part of it.
  using Block = std::shared_ptr<const std::array<uint8_t, kBlockSize>>;

  BlockResult<Block> block(uint64_t number) const;

  /// Reads past the cache; when that fails with an I/O error, block by block, to remember the block that failed.
  BlockResult<void> read_long(uint64_t offset, MutableByteView buffer) const;

  /// Reads one block's piece from the inner source, remembering the block when it fails with an I/O error.
  BlockResult<void> read_inner(uint64_t offset, MutableByteView buffer) const;

  /// Fails with the remembered error of the first failed block in the range.
  BlockResult<void> check_not_failed(uint64_t offset, uint64_t length) const;

  SharedSource inner_;
  mutable LruCache<uint64_t, Block> blocks_{kCapacity};

  mutable std::mutex failed_mutex_;
  mutable std::map<uint64_t, BlockError> failed_;  ///< Guarded by `failed_mutex_`.
  mutable std::atomic<bool> any_failed_ = false;   ///< Spares healthy reads the lock.
};

}  // namespace brackwen
