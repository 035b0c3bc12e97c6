#pragma once

#include "support/image_builder/bytes.h"
#include "support/image_builder/object.h"

namespace brackwen::test::disk {

/// AES-XTS in place. `key` is the data key followed by the tweak key, and `data` is a whole number of units.
void xts_encrypt(std::span<const uint8_t> key, uint64_t first_unit, std::span<uint8_t> data,
                 size_t unit_size = kSectorSize);

/// RFC 3394, under a 256-bit key.
Bytes wrap_key(std::span<const uint8_t> wrapping_key, std::span<const uint8_t> key);

}  // namespace brackwen::test::disk
