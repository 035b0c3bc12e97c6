/*
 * Declares the block source that owns an open file or device and answers size, sector size and
 * reads from it.
 */
#pragma once

#include "brackwen-block/block_source.h"
#include "brackwen-platform/read_only_file.h"

namespace brackwen {

/// A regular file or a raw device.
class FileReader final : public BlockSource {
 public:
  static BlockResult<std::shared_ptr<FileReader>> open(const HostPath& path);

  explicit FileReader(ReadOnlyFile file);

  uint64_t size() const override { return file_.size(); }
  uint32_t sector_size() const override { return sector_size_; }
  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override;
  std::string_view kind_name() const override { return file_.is_device() ? "block-device" : "raw"; }

 private:
  BlockResult<void> read_exact(uint64_t offset, MutableByteView buffer) const;

  ReadOnlyFile file_;
  // A power of two of at least 512, whatever the device reports, because the constructor passes
  // the report through usable_sector_size.
  uint32_t sector_size_;
};

}  // namespace brackwen
