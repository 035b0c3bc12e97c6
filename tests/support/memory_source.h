#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "brackwen-base/checked.h"
#include "brackwen-block/block_source.h"

namespace brackwen::test {

/// A disk in memory that counts its reads and can have a bad sector.
class MemorySource final : public BlockSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}

  uint64_t size() const override { return bytes_.size(); }
  uint32_t sector_size() const override { return 512; }
  std::string_view kind_name() const override { return "raw"; }

  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override {
    ++reads;
    TRY(check_range(offset, buffer.size()));
    if (bad_byte >= offset && bad_byte - offset < buffer.size()) {
      std::this_thread::sleep_for(failure_pause);
      return fail(HostError(std::errc::io_error));
    }
    copy_bytes(ByteView(bytes_).subspan(offset, buffer.size()), buffer);
    return {};
  }

  mutable std::atomic<size_t> reads = 0;
  uint64_t bad_byte = kMaxU64;                 ///< Every read that includes this offset fails.
  std::chrono::milliseconds failure_pause{0};  ///< What a failing read costs, as a disk's retries do.

 private:
  Bytes bytes_;
};

}  // namespace brackwen::test
