#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "brackwen-base/bytes.h"

namespace brackwen {

/// A 64-bit digest of `text` and `seed`, for telling apart in memory what ought to be equal, such as two copies of one
/// name. Two texts of one length that differ only within one aligned group of eight bytes always differ in it, as do
/// two seeds for the same text; any other pair agrees by chance alone. The value is this process's own: it is neither
/// kept nor sent. No defence against a text chosen to collide.
inline uint64_t text_digest(std::string_view text, uint64_t seed = 0) {
  // Eight bytes a step, each step a bijection of the state for a given word and of the word for a given state; names
  // are read by the hundred thousand in a walk, where a byte at a time showed in its time.
  constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ULL;
  constexpr int kTurn = 31;
  const ByteView bytes = bytes_of(text);
  const size_t whole = bytes.size() / sizeof(uint64_t) * sizeof(uint64_t);
  uint64_t state = (seed ^ bytes.size()) * kOdd + bytes.size();
  for (size_t at = 0; at < whole; at += sizeof(uint64_t)) {
    state = std::rotl((state ^ read_u64_le(bytes, at)) * kOdd, kTurn);
  }
  if (const size_t left = bytes.size() - whole; left > 0) {
    // The last bytes as the low bytes of a word: from the word that ends with them where there is one.
    uint64_t word = 0;
    if (whole > 0) {
      word = read_u64_le(bytes, bytes.size() - sizeof(uint64_t)) >> (8 * (sizeof(uint64_t) - left));
    } else {
      for (size_t i = 0; i < left; ++i) word |= uint64_t{bytes[i]} << (8 * i);
    }
    state = std::rotl((state ^ word) * kOdd, kTurn);
  }
  // The finish of MurmurHash3, a bijection too, so that every bit of the result depends on every bit of the state.
  state ^= state >> 33;
  state *= 0xFF51AFD7ED558CCDULL;
  state ^= state >> 33;
  state *= 0xC4CEB9FE1A85EC53ULL;
  state ^= state >> 33;
  return state;
}

/// A 32-bit digest of `text` for the same use, taken with the processor's CRC-32C instruction where it has one, eight
/// bytes at a time, for a walk that digests every name it meets. Two texts of one length that differ only within 32
/// adjacent bits always differ in it; any other pair agrees by chance alone.
uint32_t short_text_digest(std::string_view text);

}  // namespace brackwen
