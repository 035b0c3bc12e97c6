#include "support/image_builder/encryption.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace brackwen::test::disk {
namespace {

constexpr size_t kAesBlockSize = 16;

/// `out` may be `in`, and must have room for what the cipher gives.
void encrypt(const EVP_CIPHER* cipher, std::span<const uint8_t> key, std::span<const uint8_t> in, uint8_t* out) {
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                EVP_CIPHER_CTX_free);
  int written = 0;
  if (EVP_EncryptInit_ex(context.get(), cipher, nullptr, key.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &written, in.data(), static_cast<int>(in.size())) != 1) {
    throw std::runtime_error("AES failed");
  }
}

void encrypt_blocks(std::span<const uint8_t> key, std::span<uint8_t> data) {
  encrypt(key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), key, data, data.data());
}

/// Adds to each AES block its tweak, given the first tweak of each unit.
void whiten(std::span<const uint8_t> tweaks, std::span<uint8_t> data, size_t unit_size) {
  for (size_t unit = 0; unit < data.size() / unit_size; ++unit) {
    uint64_t low = peek(tweaks, unit * kAesBlockSize, 8);
    uint64_t high = peek(tweaks, unit * kAesBlockSize + 8, 8);
    for (size_t at = unit * unit_size; at < (unit + 1) * unit_size; at += kAesBlockSize) {
      std::array<uint64_t, 2> words{};
      std::memcpy(words.data(), &data[at], kAesBlockSize);
      words = {words[0] ^ low, words[1] ^ high};
      std::memcpy(&data[at], words.data(), kAesBlockSize);

      const uint64_t carry = high >> 63;
      high = high << 1 | low >> 63;
      low = low << 1 ^ carry * 0x87;
    }
  }
}

}  // namespace

// Built on the bare block cipher because OpenSSL's XTS refuses the equal key halves that keybags use.
void xts_encrypt(std::span<const uint8_t> key, uint64_t first_unit, std::span<uint8_t> data, size_t unit_size) {
  Bytes tweaks(data.size() / unit_size * kAesBlockSize);
  for (size_t at = 0; at < tweaks.size(); at += kAesBlockSize) poke(tweaks, at, 8, first_unit + at / kAesBlockSize);
  encrypt_blocks(key.last(key.size() / 2), tweaks);

  whiten(tweaks, data, unit_size);
  encrypt_blocks(key.first(key.size() / 2), data);
  whiten(tweaks, data, unit_size);
}

Bytes wrap_key(std::span<const uint8_t> wrapping_key, std::span<const uint8_t> key) {
  Bytes wrapped(key.size() + 8);
  encrypt(EVP_aes_256_wrap(), wrapping_key, key, wrapped.data());
  return wrapped;
}

}  // namespace brackwen::test::disk
