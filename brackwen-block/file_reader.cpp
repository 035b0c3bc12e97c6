/*
 * Reads a regular file or a raw device at any byte offset, widening unaligned device reads to
 * whole sectors and treating a short read as an error.
 */
#include "brackwen-block/file_reader.h"

#include <bit>

#include "brackwen-base/checked.h"

namespace brackwen {
namespace {

constexpr uint32_t kMinSectorSize = 512;

// Falls back to 512 for reports such as 0 or 520, so the remainders taken in read_at never divide
// by zero.
uint32_t usable_sector_size(uint32_t reported) {
  return reported >= kMinSectorSize && std::has_single_bit(reported) ? reported : kMinSectorSize;
}

}  // namespace

BlockResult<std::shared_ptr<FileReader>> FileReader::open(const HostPath& path) {
  auto file = ReadOnlyFile::open_file_or_device(path);
  if (file) return std::make_shared<FileReader>(std::move(*file));
  if (file.error().is_permission_denied()) {
    return fail(BlockError::permission_denied(display_text(path), kDiskPermissionHint));
  }
  return fail(file.error());
}

FileReader::FileReader(ReadOnlyFile file)
    : file_(std::move(file)), sector_size_(usable_sector_size(file_.device_sector_size())) {}

BlockResult<void> FileReader::read_at(uint64_t offset, MutableByteView buffer) const {
  if (buffer.empty()) return {};
  TRY(check_range(offset, buffer.size()));
  if (!file_.is_device() || (offset % sector_size_ == 0 && buffer.size() % sector_size_ == 0)) {
    return read_exact(offset, buffer);
  }

  // Some hosts read a device only in whole sectors.
  const uint64_t start = round_down(offset, sector_size_);
  // With 512-byte sectors, 100 bytes at offset 700 become a read of bytes 512 to 1023, and the
  // copy starts at byte 188 of it. The end is capped at size() so that rounding up does not ask
  // for bytes past the end.
  Bytes sectors(std::min(size(), round_up(offset + buffer.size(), sector_size_)) - start);
  TRY(read_exact(start, sectors));
  copy_bytes(ByteView(sectors).subspan(offset - start, buffer.size()), buffer);
  return {};
}

BlockResult<void> FileReader::read_exact(uint64_t offset, MutableByteView buffer) const {
  const size_t done = TRY(file_.read_at(offset, buffer));
  // The error names the first missing byte and how many are missing, not the whole request.
  if (done < buffer.size()) return fail(BlockError::out_of_bounds(offset + done, buffer.size() - done, size()));
  return {};
}

}  // namespace brackwen
