#include "brackwen-core/crypto/aes.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace brackwen {

AesCipher::AesCipher(ByteView key, Direction direction) : context_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {
  assert(key.size() == 16 || key.size() == 32);
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
  if (!context_ ||
      EVP_CipherInit_ex(context_.get(), cipher, nullptr, key.data(), nullptr, direction == Direction::Encrypt) != 1) {
    throw std::runtime_error("AES is not available");
  }
  EVP_CIPHER_CTX_set_padding(context_.get(), 0);
}

void AesCipher::apply(MutableByteView blocks) {
  assert(blocks.size() % kAesBlockSize == 0);
  int produced = 0;
  if (EVP_CipherUpdate(context_.get(), blocks.data(), &produced, blocks.data(), static_cast<int>(blocks.size())) != 1) {
    throw std::runtime_error("AES failed");
  }
}

}  // namespace brackwen
