#include "brackwen-base/digest.h"

namespace brackwen {
namespace {

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t crc_digest(ByteView bytes) {
  uint64_t crc = 0xFFFF'FFFF ^ bytes.size();
  size_t at = 0;
  for (; at + sizeof(uint64_t) <= bytes.size(); at += sizeof(uint64_t)) {
    crc = __builtin_ia32_crc32di(crc, read_u64_le(bytes, at));
  }
  if (const size_t left = bytes.size() - at; left > 0) {
    // The last bytes as the low bytes of a word: from the word that ends with them where there is one.
    uint64_t word = 0;
    if (at > 0) {
      word = read_u64_le(bytes, bytes.size() - sizeof(uint64_t)) >> (8 * (sizeof(uint64_t) - left));
    } else {
      for (size_t i = 0; i < left; ++i) word |= uint64_t{bytes[i]} << (8 * i);
    }
    crc = __builtin_ia32_crc32di(crc, word);
  }
  return static_cast<uint32_t>(crc);
}
const bool kHasCrcInstruction = __builtin_cpu_supports("sse4.2");
#else
uint32_t crc_digest(ByteView) { return 0; }
constexpr bool kHasCrcInstruction = false;
#endif

}  // namespace

uint32_t short_text_digest(std::string_view text) {
  if (kHasCrcInstruction) return crc_digest(bytes_of(text));
  return static_cast<uint32_t>(text_digest(text));
}

}  // namespace brackwen
