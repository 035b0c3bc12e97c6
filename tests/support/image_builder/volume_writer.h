#pragma once

#include "support/image_builder/block_store.h"
#include "support/image_builder/layout.h"
#include "support/image_builder/volume_model.h"

namespace brackwen::test::disk {

/// The transaction of a volume's snapshot, counting from the oldest.
constexpr uint64_t snapshot_xid(size_t index) { return 2 + index; }

/// Writes all of a volume but its keybag. `xid` must be later than its snapshots'. Virtual object ids are taken from
/// `next_oid`.
VolumeLayout write_volume(BlockStore& store, const VolumeModel& volume, size_t index, uint64_t xid, uint64_t& next_oid);

}  // namespace brackwen::test::disk
