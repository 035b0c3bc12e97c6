#pragma once

#include <memory>

#include "brackwen-base/bytes.h"

struct evp_cipher_ctx_st;

namespace brackwen {

constexpr size_t kAesBlockSize = 16;

/// The bare AES block cipher in one direction, with its key expanded; the schedule is wiped on release. For one thread
/// at a time.
class AesCipher {
 public:
  enum class Direction { Decrypt, Encrypt };

  /// The key has 16 or 32 bytes.
  AesCipher(ByteView key, Direction direction);

  /// Transforms each 16-byte block on its own, in place.
  void apply(MutableByteView blocks);

 private:
  std::unique_ptr<evp_cipher_ctx_st, void (*)(evp_cipher_ctx_st*)> context_;
};

}  // namespace brackwen
