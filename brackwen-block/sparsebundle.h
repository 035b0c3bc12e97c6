#pragma once

#include "brackwen-base/lru_cache.h"
#include "brackwen-block/block_source.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// The virtual disk of a sparse bundle folder. A band that does not exist reads as zeros, and so does the part of a
/// band past the end of its file; a band that is no regular file, or that cannot be examined or read, is an error.
class SparseBundle final : public BlockSource {
 public:
  /// Whether the folder holds a file "Info.plist" and a folder "bands".
  static bool is_bundle(const HostPath& folder);

  static BlockResult<std::shared_ptr<SparseBundle>> open(const HostPath& folder);

  uint64_t size() const override { return size_; }
  uint32_t sector_size() const override { return 4096; }
  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override;
  std::string_view kind_name() const override { return "sparsebundle"; }

 private:
  /// A null source records that the band has no file.
  using BandCache = LruCache<uint64_t, SharedSource>;

  SparseBundle(HostPath bands, uint64_t band_size, uint64_t size);

  BlockResult<SharedSource> band(uint64_t number) const;

  HostPath bands_;
  uint64_t band_size_;
  uint64_t size_;
  mutable BandCache cache_;
};

}  // namespace brackwen
