#pragma once

#include "support/image_builder/bytes.h"

namespace brackwen::test {

/// A greedy LZVN encoder that uses every class of literal and match opcode, and ends the stream with its marker.
Bytes lzvn_encode(std::span<const uint8_t> input);

}  // namespace brackwen::test
