#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "brackwen-base/bytes.h"
#include "brackwen-block/block_error.h"

namespace brackwen {

/// Read-only bytes: a disk, an image or a part of one. Every source is safe to read from several threads.
class BlockSource {
 public:
  virtual ~BlockSource() = default;

  virtual uint64_t size() const = 0;
  virtual uint32_t sector_size() const = 0;

  /// Fills the whole buffer or fails; after a failure its content is unspecified.
  virtual BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const = 0;

  /// `read_at` for bytes that are seldom read again, as most of a walk's: a source that keeps what it reads answers
  /// from what it holds, but keeps nothing new, so that what other readers keep there stays.
  virtual BlockResult<void> read_passing(uint64_t offset, MutableByteView buffer) const {
    return read_at(offset, buffer);
  }

  /// Exactly `len` bytes. Nothing is allocated for a range that the source does not hold.
  BlockResult<Bytes> read_vec(uint64_t offset, uint64_t len) const;

  /// `read_vec` through `read_passing`.
  BlockResult<Bytes> read_vec_passing(uint64_t offset, uint64_t len) const;

  virtual std::string_view kind_name() const = 0;

 protected:
  /// Fails with `OutOfBounds` unless the range lies inside this source.
  BlockResult<void> check_range(uint64_t offset, uint64_t len) const;
};

using SharedSource = std::shared_ptr<const BlockSource>;

}  // namespace brackwen
