#include "brackwen-core/compression/decmpfs.h"
#include "brackwen-core/compression/lzfse.h"
#include "brackwen-core/compression/lzvn.h"

// The input is a decmpfs value and, after a 4-byte little-endian length of that value, a resource fork; with no room
// for the length, the whole input is the value alone. Each decoder also sees the payload on its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brackwen;
  const ByteView input(data, size);
  if (size < 4) return 0;
  const size_t value_length = std::min<size_t>(read_u32_le(input, 0), size - 4);
  const ByteView value = input.subspan(4, value_length);
  const ByteView rest = input.subspan(4 + value_length);

  (void)decmpfs_decode(value, rest.empty() ? std::nullopt : std::optional<ByteView>(rest));
  const ByteView payload = value.size() > DecmpfsHeader::kSize ? value.subspan(DecmpfsHeader::kSize) : ByteView();
  (void)lzvn_decode(payload, 1 << 20);
  (void)lzfse_decode(payload, 1 << 20);
  return 0;
}
