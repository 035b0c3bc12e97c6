/*
 * Fills a new buffer with getentropy, which either delivers every byte or fails.
 */
#include "brackwen-platform/random.h"

#include <unistd.h>

#include "brackwen-platform/system_call.h"

namespace brackwen {

HostResult<Bytes> random_bytes(size_t count) {
  Bytes bytes(count);
  TRY(system_call([&] { return ::getentropy(bytes.data(), bytes.size()); }));
  return bytes;
}

}  // namespace brackwen
