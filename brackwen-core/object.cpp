#include "brackwen-core/object.h"

#include "brackwen-base/checked.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr uint64_t kModulus = 0xFFFFFFFF;
constexpr size_t kWordSize = 4;
constexpr size_t kLanes = 4;
constexpr size_t kStride = kLanes * kWordSize;

// The most bytes that can be summed before a reduction without overflowing 64 bits, with room to spare.
constexpr size_t kRunBytes = 16 * kKiB;

struct FletcherSums {
  uint64_t sum1 = 0;
  uint64_t sum2 = 0;

  // Sums every fourth word in a lane of its own, which the compiler turns into vector instructions. Word j of step s
  // counts kLanes * (steps - s) - j times in sum2, and its lane has counted it steps - s times.
  void add_run(ByteView run) {
    std::array<uint64_t, kLanes> plain{};
    std::array<uint64_t, kLanes> weighted{};
    size_t offset = 0;
    for (; offset + kStride <= run.size(); offset += kStride) {
      const auto words = read_raw<std::array<uint32_t, kLanes>>(run, offset);
      for (size_t lane = 0; lane < kLanes; ++lane) {
        plain[lane] += words[lane];
        weighted[lane] += plain[lane];
      }
    }
    sum2 += sum1 * (offset / kWordSize);
    for (size_t lane = 0; lane < kLanes; ++lane) {
      sum1 += plain[lane];
      sum2 += kLanes * weighted[lane] - lane * plain[lane];
    }
    for (; offset < run.size(); offset += kWordSize) {
      sum1 += read_u32_le(run, offset);
      sum2 += sum1;
    }
    sum1 %= kModulus;
    sum2 %= kModulus;
  }
};

}  // namespace

std::string fixed_name_to_string(ByteView field) {
  const std::string_view bytes = chars_of(field);
  return utf8_lossy(bytes.substr(0, bytes.find('\0')));
}

uint64_t fletcher64(ByteView block) {
  if (block.size() % kWordSize != 0) return 0;
  FletcherSums sums;
  for (size_t offset = sizeof(uint64_t); offset < block.size(); offset += kRunBytes) {
    sums.add_run(clamped_slice(block, offset, kRunBytes));
  }
  const uint64_t low = kModulus - (sums.sum1 + sums.sum2) % kModulus;
  const uint64_t high = kModulus - (sums.sum1 + low) % kModulus;
  return high << 32 | low;
}

Result<void> verify_object_checksum(ByteView block, uint64_t block_number) {
  if (block.size() < kObjectHeaderSize)
    return invalid_structure("Metadata block {} shorter than 32 bytes", block_number);
  const uint64_t stored = read_u64_le(block, 0);
  const uint64_t computed = fletcher64(block);
  if (computed != stored) return fail(ApfsError::checksum_mismatch(block_number, computed, stored));
  return {};
}

uint64_t BlockDevice::offset_of(uint64_t address) const { return saturating_mul(address, block_size); }

Result<Bytes> BlockDevice::read(uint64_t address, uint64_t count) const {
  return TRY(source->read_vec(offset_of(address), saturating_mul(count, block_size)));
}

Result<Bytes> BlockDevice::read_passing(uint64_t address) const {
  return TRY(source->read_vec_passing(offset_of(address), block_size));
}

Result<Bytes> BlockDevice::read_verified(uint64_t address) const {
  Bytes block = TRY(read(address));
  TRY(verify_object_checksum(block, address));
  return block;
}

}  // namespace brackwen
