#pragma once

#include "support/image_builder/block_store.h"
#include "support/image_builder/layout.h"
#include "support/image_builder/volume_model.h"

namespace brackwen::test::disk {

constexpr size_t kMaxVolumes = 100;

/// `checkpoints` holds the volumes of each checkpoint, oldest first, and is not empty. Blocks that stay zero never
/// reach the sink.
ImageLayout write_container(const ContainerOptions& options,
                            const std::vector<std::vector<const VolumeModel*>>& checkpoints, BlockStore::Sink sink);

}  // namespace brackwen::test::disk
