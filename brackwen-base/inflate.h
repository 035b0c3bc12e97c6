#pragma once

#include <string_view>

#include "brackwen-base/bytes.h"
#include "brackwen-base/result.h"

namespace brackwen {

struct InflateError {
  bool output_too_long = false;  ///< The stream holds more than the output has room for.
  std::string_view description;
};

/// No stream inflates to more than this many times its own length.
constexpr size_t kMaxInflateRatio = 1032;

/// Inflates one zlib stream (RFC 1950) into `output` and returns the number of bytes produced.
Expected<size_t, InflateError> inflate_zlib(ByteView stream, MutableByteView output);

}  // namespace brackwen
