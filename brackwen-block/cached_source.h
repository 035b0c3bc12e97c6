#pragma once

#include "brackwen-base/lru_cache.h"
#include "brackwen-block/block_source.h"

namespace brackwen {

/// Keeps the most recently read blocks of another source. Long reads pass by, so a bulk copy does not push the
/// metadata out.
class CachedSource final : public BlockSource {
 public:
  static constexpr size_t kBlockSize = 4096;
  static constexpr size_t kCapacity = 2048;
  static constexpr size_t kMaxCachedRead = 16 * kBlockSize;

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

  SharedSource inner_;
  mutable LruCache<uint64_t, Block> blocks_{kCapacity};
};

}  // namespace brackwen
