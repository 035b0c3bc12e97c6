#pragma once

#include "brackwen-core/crypto/aes.h"

namespace brackwen {

/// The data unit of everything that a volume key protects.
constexpr size_t kXtsUnitSize = 512;

/// AES-XTS decryption (IEEE 1619) without ciphertext stealing. The mode is ours because keybags use two equal keys,
/// which the library's refuses. For one thread at a time.
class XtsCipher {
 public:
  /// Both keys have 16 bytes, for AES-128, or both 32, for AES-256.
  XtsCipher(ByteView data_key, ByteView tweak_key);

  /// Deciphers consecutive data units in place. Bytes that do not fill a 16-byte block stay as they are, and so does
  /// everything when the unit size is not a positive multiple of 16.
  void decrypt(uint64_t first_unit, size_t unit_size, MutableByteView buffer);

 private:
  AesCipher data_cipher_;
  AesCipher tweak_cipher_;
};

}  // namespace brackwen
