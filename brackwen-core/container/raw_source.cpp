#include "brackwen-core/container/raw_source.h"

#include <algorithm>

#include "brackwen-block/open_source.h"
#include "brackwen-block/partition_source.h"

namespace brackwen {

Result<RawSource> open_container_at_path(const HostPath& path, std::optional<uint32_t> partition_index) {
  const SharedSource source = TRY(open_source(path));
  const PartitionMap map = TRY(scan_partitions(*source));

  const auto partition =
      std::find_if(map.partitions.begin(), map.partitions.end(), [&](const PartitionInfo& candidate) {
        return partition_index ? candidate.index == *partition_index : candidate.is_apfs;
      });
  if (partition == map.partitions.end()) return fail(BlockError::no_apfs_found());

  SharedSource window = source;
  if (partition->offset_bytes != 0 || partition->size_bytes != source->size()) {
    window = TRY(PartitionSource::create(source, partition->offset_bytes, partition->size_bytes));
  }
  std::shared_ptr<Container> container = TRY(Container::open(window));
  return RawSource{path, map, source, std::move(container), partition->index, ProtectedPath(path)};
}

SourceSummary RawSource::summary() const {
  return {
      .source_path = display_text(path),
      .source_kind = std::string(source->kind_name()),
      .partition_map = partition_map,
      .selected_partition_index = selected_partition_index,
      .container = container->summary(),
      .checkpoints = container->checkpoints(),
      .warnings = container->warnings(),
  };
}

}  // namespace brackwen
