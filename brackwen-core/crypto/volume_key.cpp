#include "brackwen-core/crypto/volume_key.h"

#include "brackwen-base/checked.h"

namespace brackwen {

Result<VolumeCryptoKey> VolumeCryptoKey::from_bytes(SecretBytes bytes) {
  if (bytes.size() != 32 && bytes.size() != 64) return fail(ApfsError::decryption_failed());
  return VolumeCryptoKey(std::move(bytes));
}

VolumeCryptoKey::VolumeCryptoKey(SecretBytes bytes)
    : bytes_(std::move(bytes)),
      cipher_(ByteView(bytes_).first(bytes_.size() / 2), ByteView(bytes_).last(bytes_.size() / 2)) {}

uint64_t first_unit_of_block(uint64_t block, uint32_t block_size) {
  return saturating_mul(block, block_size / kXtsUnitSize);
}

}  // namespace brackwen
