#pragma once

#include "brackwen-base/secret.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-core/crypto/xts.h"

namespace brackwen {

/// A volume's unwrapped XTS key, wiped on release. `decrypt` is for one thread at a time, so every reader takes a
/// `clone`; cloning is safe from any number of threads.
class VolumeCryptoKey {
 public:
  /// 32 bytes make an AES-128 key and 64 an AES-256 key; any other length is `DecryptionFailed`.
  static Result<VolumeCryptoKey> from_bytes(SecretBytes bytes);

  VolumeCryptoKey clone() const { return VolumeCryptoKey(bytes_); }

  /// Deciphers 512-byte units in place.
  void decrypt(uint64_t first_unit, MutableByteView buffer) const { cipher_.decrypt(first_unit, kXtsUnitSize, buffer); }

 private:
  explicit VolumeCryptoKey(SecretBytes bytes);

  SecretBytes bytes_;
  mutable XtsCipher cipher_;
};

/// The number of a block's first data unit.
uint64_t first_unit_of_block(uint64_t block, uint32_t block_size);

}  // namespace brackwen
