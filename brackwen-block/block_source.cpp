#include "brackwen-block/block_source.h"

#include "brackwen-base/checked.h"

namespace brackwen {

BlockResult<Bytes> BlockSource::read_vec(uint64_t offset, uint64_t len) const {
  if (len != 0) TRY(check_range(offset, len));
  Bytes bytes(len);
  TRY(read_at(offset, bytes));
  return bytes;
}

BlockResult<Bytes> BlockSource::read_vec_passing(uint64_t offset, uint64_t len) const {
  if (len != 0) TRY(check_range(offset, len));
  Bytes bytes(len);
  TRY(read_passing(offset, bytes));
  return bytes;
}

BlockResult<void> BlockSource::check_range(uint64_t offset, uint64_t len) const {
  if (!range_fits(offset, len, size())) return fail(BlockError::out_of_bounds(offset, len, size()));
  return {};
}

}  // namespace brackwen
