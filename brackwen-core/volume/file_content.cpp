/*
 * Delivers a stream's bytes, from decoded data held in memory or through extents on the device.
 * Reads for read_range and copy_to go through read_at, which checks the range and then copies from
 * memory or hands over to ExtentReader. There the run map splits the request into pieces by
 * extent, and read_piece settles whether each is zeros, plain bytes or bytes to decrypt.
 */
#include "brackwen-core/volume/file_content.h"

#include "brackwen-core/compression/lzvn.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

// Enough for the largest compressed file's resource fork, should its data not have shrunk at all.
constexpr uint64_t kMaxInMemoryBytes = kMaxDecodedBytes + 16 * kMiB;

// Stands for "the volume's key" in an extent that has no tweak of its own.
constexpr uint64_t kSoftwareCryptoId = 4;

}  // namespace

ExtentReader::ExtentReader(BlockDevice device, std::vector<ExtentRecord> extents, Encryption encryption,
                           std::optional<VolumeCryptoKey> key)
    : device_(std::move(device)), extents_(std::move(extents)), encryption_(encryption), key_(std::move(key)) {}

Result<void> ExtentReader::read_extents(uint64_t offset, MutableByteView buffer) const {
  return extents_.read(offset, buffer, [&](const ExtentRecord& extent, uint64_t within, MutableByteView piece) {
    return read_piece(extent, within, piece);
  });
}

std::vector<DataRange> ExtentReader::data_ranges() const {
  std::vector<DataRange> ranges;
  for (const ExtentRecord& extent : extents_.runs()) {
    if (extent.phys_block == 0) continue;
    const uint64_t end = saturating_add(extent.logical_offset, extent.length_bytes);
    // Runs may overlap where the map is damaged; the first one's bytes are read there, and the stretch is data either
    // way.
    if (!ranges.empty() && ranges.back().offset + ranges.back().length >= extent.logical_offset) {
      // A run that ends inside the range before it must not shorten it: 0 to 12288 followed by
      // 4096 to 8192 stays 12288 long.
      ranges.back().length = std::max(ranges.back().length, end - ranges.back().offset);
    } else {
      ranges.push_back({extent.logical_offset, end - extent.logical_offset});
    }
  }
  return ranges;
}

Result<void> ExtentReader::read_piece(const ExtentRecord& extent, uint64_t within, MutableByteView piece) const {
  // Block 0 marks a hole, answered before a key is needed: holes read as zeros even without one.
  if (extent.phys_block == 0) {
    fill_zero(piece);
    return {};
  }
  // A crypto id of 0 means plain bytes only under PerExtent; under Everything such an extent is
  // still decrypted.
  if (encryption_ == Encryption::None || (encryption_ == Encryption::PerExtent && extent.crypto_id == 0)) {
    TRY(device_.source->read_at(saturating_add(device_.offset_of(extent.phys_block), within), piece));
    return {};
  }
  if (within % kXtsUnitSize == 0 && piece.size() % kXtsUnitSize == 0) return read_units(extent, within, piece);

  // Decryption takes whole units, so the piece is widened to unit bounds and cut out afterwards.
  // With units of 512 bytes, 100 bytes at 700 read 512 to 1024 and copy from 188.
  const uint64_t start = round_down(within, kXtsUnitSize);
  Bytes units(round_up(within + piece.size(), kXtsUnitSize) - start);
  TRY(read_units(extent, start, units));
  copy_bytes(ByteView(units).subspan(within - start, piece.size()), piece);
  return {};
}

// Both `within` and the size of `units` must be multiples of the unit size, or the tweak would
// belong to another unit.
Result<void> ExtentReader::read_units(const ExtentRecord& extent, uint64_t within, MutableByteView units) const {
  if (!key_) return fail(ApfsError::volume_locked());
  TRY(device_.source->read_at(saturating_add(device_.offset_of(extent.phys_block), within), units));

  const bool has_own_tweak = extent.crypto_id != 0 && extent.crypto_id != kSoftwareCryptoId;
  const uint64_t tweak_block = has_own_tweak ? extent.crypto_id : extent.phys_block;
  key_->decrypt(first_unit_of_block(tweak_block, device_.block_size) + within / kXtsUnitSize, units);
  return {};
}

uint64_t FileContent::readable_size() const {
  const auto* bytes = std::get_if<Bytes>(&storage_);
  return bytes != nullptr ? bytes->size() : size_;
}

Result<void> FileContent::read_at(uint64_t offset, MutableByteView buffer) const {
  if (!range_fits(offset, buffer.size(), readable_size())) {
    return invalid_structure("File content ends after {} of {} bytes", readable_size(), size_);
  }
  if (const auto* extents = std::get_if<ExtentReader>(&storage_)) return extents->read_extents(offset, buffer);
  copy_bytes(clamped_slice(std::get<Bytes>(storage_), offset, buffer.size()), buffer);
  return {};
}

Result<Bytes> FileContent::read_range(uint64_t offset, uint64_t length) const {
  // Clamping before the cap lets a caller ask for far more than a small file holds.
  length = std::min(length, saturating_sub(readable_size(), offset));
  if (length > kMaxInMemoryBytes) {
    return invalid_structure("Content size {} exceeds safety cap ({} bytes)", length, kMaxInMemoryBytes);
  }
  Bytes bytes(length);
  // An offset at or past the end gives no bytes rather than an error, as read_at is not asked.
  if (length != 0) TRY(read_at(offset, bytes));
  return bytes;
}

Result<CopyOutcome> FileContent::copy_to(AtomicFile& file, bool with_digest, const CancelFlag* cancel) const {
  const auto* extents = std::get_if<ExtentReader>(&storage_);
  const std::vector<DataRange> data = extents != nullptr ? extents->data_ranges() : std::vector{DataRange{0, size_}};
  // Holes take no room. Do not fill the user's disk to find out that the rest does not fit.
  uint64_t data_bytes = 0;
  for (const DataRange& range : data) {
    // Extents can reach past the logical size, so each range is clipped to it: with a size of
    // 5000, 0 to 8192 counts 5000 bytes and anything from 8192 on counts none.
    data_bytes = saturating_add(data_bytes, saturating_sub(std::min(saturating_add(range.offset, range.length), size_),
                                                           std::min(range.offset, size_)));
  }
  // Where the free space is unknown, the copy goes ahead.
  if (data_bytes > file.available_space().value_or(kMaxU64)) return fail(HostError(std::errc::no_space_on_device));

  const auto read = [&](uint64_t offset, MutableByteView chunk) -> Result<void> {
    if (cancel != nullptr && *cancel) return fail(ApfsError::cancelled());
    return read_at(offset, chunk);
  };
  return copy_stream(size_, read, file, with_digest, data);
}

}  // namespace brackwen
