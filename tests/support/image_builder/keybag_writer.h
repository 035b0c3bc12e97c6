#pragma once

#include "support/image_builder/block_store.h"
#include "support/image_builder/volume_model.h"

namespace brackwen::test::disk {

/// The XTS key of the volume's nodes and data; empty when it is not encrypted.
Bytes xts_key_of(const VolumeModel& volume);

/// Writes the keybags of one checkpoint.
class KeybagWriter {
 public:
  /// `unit_size` is that of the keybags' own encryption.
  KeybagWriter(BlockStore& store, uint64_t xid, size_t unit_size);

  /// Returns the address of the volume's keybag, or zero when it needs none.
  uint64_t write_volume_keybag(const VolumeModel& volume);

  /// Comes last. Returns the address of the container's keybag, or zero when it needs none.
  uint64_t write_container_keybag(const Uuid& container);

 private:
  uint64_t write(uint32_t type, const Uuid& owner, const std::vector<Bytes>& entries);

  BlockStore& store_;
  uint64_t xid_;
  size_t unit_size_;
  std::vector<Bytes> container_entries_;
};

}  // namespace brackwen::test::disk
