#pragma once

#include "brackwen-base/bytes.h"
#include "brackwen-core/apfs_error.h"

namespace brackwen {

/// Decodes an LZFSE container of uncompressed and LZVN blocks; entropy-coded blocks are `UnsupportedCompression`.
/// Stored content longer than the declared size is refused; blocks are decoded whole, for the caller to hold to it.
Result<Bytes> lzfse_decode(ByteView input, uint64_t declared_size);

}  // namespace brackwen
