#pragma once

#include "brackwen-base/bytes.h"
#include "brackwen-core/apfs_error.h"

namespace brackwen {

/// Decodes an LZFSE container of uncompressed and LZVN blocks; entropy-coded blocks are `UnsupportedCompression`. The
/// declared size cuts only the stored form.
Result<Bytes> lzfse_decode(ByteView input, uint64_t declared_size);

}  // namespace brackwen
