#include "brackwen-core/crypto/xts.h"

namespace brackwen {
namespace {

/// A 128-bit little-endian number.
struct Tweak {
  uint64_t low;
  uint64_t high;

  /// Times the primitive element of GF(2^128).
  Tweak doubled() const { return {low << 1 ^ (high >> 63) * 0x87, high << 1 | low >> 63}; }
};

// The library is fast on many blocks and slow on one, so a batch of tweaks is laid out first, small enough to stay in
// the processor's cache.
constexpr size_t kBatchBlocks = 512;

template <size_t N>
MutableByteView first_blocks(std::array<Tweak, N>& tweaks, size_t count) {
  return {reinterpret_cast<uint8_t*>(tweaks.data()), count * kAesBlockSize};
}

void xor_into(MutableByteView data, ByteView mask) {
  for (size_t i = 0; i < data.size(); ++i) data[i] ^= mask[i];
}

}  // namespace

XtsCipher::XtsCipher(ByteView data_key, ByteView tweak_key)
    : data_cipher_(data_key, AesCipher::Direction::Decrypt), tweak_cipher_(tweak_key, AesCipher::Direction::Encrypt) {}

void XtsCipher::decrypt(uint64_t first_unit, size_t unit_size, MutableByteView buffer) {
  if (unit_size == 0 || unit_size % kAesBlockSize != 0) return;
  const size_t unit_blocks = unit_size / kAesBlockSize;

  std::array<Tweak, kBatchBlocks> unit_tweaks;
  std::array<Tweak, kBatchBlocks> tweaks;
  Tweak tweak{};
  size_t left_in_unit = 0;
  for (uint64_t next_unit = first_unit; buffer.size() >= kAesBlockSize;) {
    const size_t blocks = std::min(kBatchBlocks, buffer.size() / kAesBlockSize);

    size_t units = 0;
    for (size_t start = left_in_unit; start < blocks; start += unit_blocks) unit_tweaks[units++] = {next_unit++, 0};
    tweak_cipher_.apply(first_blocks(unit_tweaks, units));

    for (size_t i = 0, unit = 0; i < blocks; ++i, --left_in_unit) {
      if (left_in_unit == 0) {
        tweak = unit_tweaks[unit++];
        left_in_unit = unit_blocks;
      }
      tweaks[i] = tweak;
      tweak = tweak.doubled();
    }

    const MutableByteView batch = buffer.first(blocks * kAesBlockSize);
    xor_into(batch, first_blocks(tweaks, blocks));
    data_cipher_.apply(batch);
    xor_into(batch, first_blocks(tweaks, blocks));
    buffer = buffer.subspan(batch.size());
  }
}

}  // namespace brackwen
