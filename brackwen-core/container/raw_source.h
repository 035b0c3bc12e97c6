#pragma once

#include <memory>
#include <optional>

#include "brackwen-core/container/container.h"
#include "brackwen-platform/protected_path.h"

namespace brackwen {

/// A disk or an image with the container that was opened on it.
struct RawSource {
  HostPath path;
  PartitionMap partition_map;
  SharedSource source;  ///< The whole disk.
  std::shared_ptr<Container> container;
  uint32_t selected_partition_index = 0;
  ProtectedPath protected_path;  ///< For everything that writes to the host while the source is open.

  SourceSummary summary() const;
};

/// Opens the partition with the given index, or else the first that holds APFS.
Result<RawSource> open_container_at_path(const HostPath& path, std::optional<uint32_t> partition_index = std::nullopt);

}  // namespace brackwen
