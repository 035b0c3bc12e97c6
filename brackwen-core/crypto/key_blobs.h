#pragma once

#include <optional>
#include <vector>

#include "brackwen-base/bytes.h"

// The DER blobs inside keybag entries. What is returned points into the bytes that were given.

namespace brackwen {

struct DerItem {
  uint8_t tag = 0;
  ByteView content;
};

/// A key encryption key, wrapped under a key that is derived from a passphrase.
struct KekBlob {
  ByteView wrapped_kek;
  ByteView salt;
  uint32_t iterations = 0;
};

/// A volume key, wrapped under a key encryption key.
struct VekBlob {
  ByteView wrapped_vek;
};

/// The primitive elements in order, those of constructed elements included. Malformed input ends the list early.
std::vector<DerItem> parse_der(ByteView bytes, size_t depth = 0);

std::optional<KekBlob> parse_kek_blob(ByteView bytes);
std::optional<VekBlob> parse_vek_blob(ByteView bytes);

}  // namespace brackwen
