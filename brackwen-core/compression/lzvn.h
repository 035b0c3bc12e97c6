#pragma once

#include "brackwen-base/bytes.h"
#include "brackwen-core/apfs_error.h"

namespace brackwen {

/// Compressed content is decoded in memory, and never to more than this.
constexpr size_t kMaxDecodedBytes = 256 * kMiB;

/// Ends a stream, so at the beginning of a payload it marks what follows as stored.
constexpr uint8_t kLzvnEndOfStream = 0x06;

/// Decodes one LZVN stream. Only its last opcode may take the output past `limit`.
Result<Bytes> lzvn_decode(ByteView input, uint64_t limit);

}  // namespace brackwen
