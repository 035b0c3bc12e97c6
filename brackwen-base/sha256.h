#pragma once

#include <array>
#include <memory>
#include <string>

#include "brackwen-base/bytes.h"

struct evp_md_ctx_st;

namespace brackwen {

using Sha256Digest = std::array<uint8_t, 32>;

/// A running SHA-256.
class Sha256 {
 public:
  Sha256();

  void update(ByteView bytes);

  /// The digest of everything added. Nothing may be added afterwards.
  Sha256Digest finish();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

Sha256Digest sha256(ByteView bytes);

/// Finishes the hash and returns it as 64 lower-case hexadecimal digits.
std::string sha256_finish_hex(Sha256& hash);

}  // namespace brackwen
