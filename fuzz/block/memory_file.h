#pragma once

#include <cstring>

#include "brackwen-block/block_source.h"

namespace brackwen::fuzz {

/// The fuzzer's input as a disk. It keeps no copy: the input outlives every read.
class MemoryFile final : public BlockSource {
 public:
  MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint64_t size() const override { return size_; }
  uint32_t sector_size() const override { return 512; }
  std::string_view kind_name() const override { return "raw"; }

  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override {
    TRY(check_range(offset, buffer.size()));
    if (!buffer.empty()) std::memcpy(buffer.data(), data_ + offset, buffer.size());
    return {};
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace brackwen::fuzz
