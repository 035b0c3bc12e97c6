#include "brackwen-core/crypto/key_derivation.h"

#include <openssl/evp.h>

#include "brackwen-base/sha256.h"
#include "brackwen-core/crypto/key_blobs.h"

namespace brackwen {
namespace {

constexpr uint32_t kMaxIterations = 5'000'000;

// A keybag can list 256 keys, which at the most iterations each would take many minutes. Macs use about 100,000.
constexpr uint64_t kMaxTotalIterations = 10 * uint64_t{kMaxIterations};

Result<SecretBytes> unwrap_kek(const KekBlob& blob, ByteView passphrase) {
  SecretBytes derived(32);
  if (PKCS5_PBKDF2_HMAC(chars_of(passphrase).data(), static_cast<int>(passphrase.size()), blob.salt.data(),
                        static_cast<int>(blob.salt.size()), static_cast<int>(blob.iterations), EVP_sha256(),
                        static_cast<int>(derived.size()), derived.data()) != 1) {
    return fail(ApfsError::decryption_failed());
  }
  return aes_key_unwrap(derived, blob.wrapped_kek);
}

Result<VolumeCryptoKey> unwrap_vek(const VekBlob& blob, ByteView kek) {
  constexpr size_t kHalfKeySize = 16;
  SecretBytes vek = TRY(aes_key_unwrap(kek, blob.wrapped_vek));
  if (vek.size() == kHalfKeySize) {
    // Only the data key is stored; the tweak key is derived from it.
    Sha256Digest digest = sha256(vek);
    vek.insert(vek.end(), digest.begin(), digest.begin() + kHalfKeySize);
    secure_zero(digest);
  }
  return VolumeCryptoKey::from_bytes(std::move(vek));
}

}  // namespace

Result<SecretBytes> aes_key_unwrap(ByteView kek, ByteView wrapped) {
  constexpr size_t kWord = 8;
  constexpr uint64_t kRounds = 6;
  constexpr uint64_t kInitialValue = 0xA6A6A6A6A6A6A6A6;
  if (wrapped.size() < 3 * kWord || wrapped.size() % kWord != 0 || (kek.size() != 16 && kek.size() != 32)) {
    return fail(ApfsError::decryption_failed());
  }

  AesCipher cipher(kek, AesCipher::Direction::Decrypt);
  SecretBytes key(wrapped.begin() + kWord, wrapped.end());
  SecretBytes block(wrapped.begin(), wrapped.begin() + kAesBlockSize);
  const MutableByteView integrity = MutableByteView(block).first(kWord);
  const MutableByteView payload = MutableByteView(block).last(kWord);

  const size_t words = key.size() / kWord;
  for (uint64_t step = kRounds * words; step > 0; --step) {
    const MutableByteView word = MutableByteView(key).subspan((step - 1) % words * kWord, kWord);
    for (size_t i = 0; i < kWord; ++i) integrity[kWord - 1 - i] ^= static_cast<uint8_t>(step >> (8 * i));
    copy_bytes(word, payload);
    cipher.apply(block);
    copy_bytes(payload, word);
  }
  if (read_be(integrity) != kInitialValue) return fail(ApfsError::decryption_failed());
  return key;
}

Result<VolumeCryptoKey> derive_volume_key(const Uuid& volume_uuid, const Keybag& container_keybag,
                                          const Keybag& volume_keybag, ByteView passphrase) {
  std::vector<VekBlob> vek_blobs;
  for (const KeybagEntry& entry : container_keybag) {
    if (entry.uuid != volume_uuid || entry.tag != kVolumeKeyTag) continue;
    if (const auto blob = parse_vek_blob(entry.data)) vek_blobs.push_back(*blob);
  }
  if (vek_blobs.empty()) return fail(ApfsError::decryption_failed());

  uint64_t iterations_left = kMaxTotalIterations;
  for (const KeybagEntry& entry : volume_keybag) {
    const auto kek_blob = entry.tag == kUnlockRecordsTag ? parse_kek_blob(entry.data) : std::nullopt;
    if (!kek_blob || kek_blob->iterations > std::min<uint64_t>(kMaxIterations, iterations_left)) continue;
    iterations_left -= kek_blob->iterations;

    const auto kek = unwrap_kek(*kek_blob, passphrase);
    if (!kek) continue;
    for (const VekBlob& vek_blob : vek_blobs) {
      if (auto key = unwrap_vek(vek_blob, *kek)) return key;
    }
  }
  return fail(ApfsError::decryption_failed());
}

}  // namespace brackwen
