#pragma once

#include "brackwen-block/block_source.h"

namespace brackwen {

/// A byte range of another source, addressed from zero.
class PartitionSource final : public BlockSource {
 public:
  /// Fails with `OutOfBounds` unless the range lies inside `inner`.
  static BlockResult<std::shared_ptr<PartitionSource>> create(SharedSource inner, uint64_t offset, uint64_t length);

  uint64_t size() const override { return length_; }
  uint32_t sector_size() const override { return inner_->sector_size(); }
  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override;
  BlockResult<void> read_passing(uint64_t offset, MutableByteView buffer) const override;
  std::string_view kind_name() const override { return inner_->kind_name(); }

 private:
  PartitionSource(SharedSource inner, uint64_t base, uint64_t length)
      : inner_(std::move(inner)), base_(base), length_(length) {}

  SharedSource inner_;
  uint64_t base_;
  uint64_t length_;
};

}  // namespace brackwen
