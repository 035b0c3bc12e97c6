/*
 * Shifts reads by a fixed base into another source, after checking them against the partition's
 * own length.
 */
#include "brackwen-block/partition_source.h"

#include "brackwen-base/checked.h"

namespace brackwen {

BlockResult<std::shared_ptr<PartitionSource>> PartitionSource::create(SharedSource inner, uint64_t offset,
                                                                      uint64_t length) {
  // This check also keeps base_ + offset from wrapping later, since reads are held to length_.
  if (!range_fits(offset, length, inner->size())) return fail(BlockError::out_of_bounds(offset, length, inner->size()));
  return std::shared_ptr<PartitionSource>(new PartitionSource(std::move(inner), offset, length));
}

BlockResult<void> PartitionSource::read_at(uint64_t offset, MutableByteView buffer) const {
  // Without this check, a read past the partition's end would return bytes of whatever follows it
  // in the inner source.
  TRY(check_range(offset, buffer.size()));
  return inner_->read_at(base_ + offset, buffer);
}

BlockResult<void> PartitionSource::read_passing(uint64_t offset, MutableByteView buffer) const {
  TRY(check_range(offset, buffer.size()));
  return inner_->read_passing(base_ + offset, buffer);
}

}  // namespace brackwen
