#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brackwen-base/bytes.h"

namespace brackwen {

/// Two lower-case hexadecimal digits per byte.
std::string hex_lower(ByteView bytes);

/// RFC 4648, standard alphabet, padded.
std::string base64_encode(ByteView bytes);

/// Strict: padding is required, and white space is not allowed.
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace brackwen
