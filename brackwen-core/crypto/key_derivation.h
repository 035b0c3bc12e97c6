#pragma once

#include "brackwen-core/crypto/keybag.h"
#include "brackwen-core/crypto/volume_key.h"

namespace brackwen {

/// RFC 3394 with the default initial value, under a key of 16 or 32 bytes. Every failure is `DecryptionFailed`.
Result<SecretBytes> aes_key_unwrap(ByteView kek, ByteView wrapped);

/// Tries the passphrase on each wrapped key of the volume's keybag. A wrong passphrase and an arrangement that we do
/// not support look alike: `DecryptionFailed`.
Result<VolumeCryptoKey> derive_volume_key(const Uuid& volume_uuid, const Keybag& container_keybag,
                                          const Keybag& volume_keybag, ByteView passphrase);

}  // namespace brackwen
