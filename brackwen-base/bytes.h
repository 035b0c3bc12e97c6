#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace brackwen {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using MutableByteView = std::span<uint8_t>;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

inline ByteView bytes_of(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

/// The same bytes as characters, valid UTF-8 or not.
inline std::string_view chars_of(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

inline Bytes to_bytes(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

inline void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

inline void fill_zero(MutableByteView bytes) { std::fill(bytes.begin(), bytes.end(), uint8_t{0}); }

inline void copy_bytes(ByteView from, MutableByteView to) {
  assert(from.size() <= to.size());
  std::copy(from.begin(), from.end(), to.begin());
}

/// As much of the range as lies inside `bytes`.
inline ByteView clamped_slice(ByteView bytes, uint64_t offset, uint64_t length) {
  const size_t start = std::min<uint64_t>(offset, bytes.size());
  return bytes.subspan(start, std::min<uint64_t>(length, bytes.size() - start));
}

inline bool has_magic(ByteView bytes, size_t offset, std::string_view magic) {
  return chars_of(clamped_slice(bytes, offset, magic.size())) == magic;
}

// The field readers rely on the caller having checked the length: a read past the end is a programming error.

template <class T>
T read_raw(ByteView bytes, size_t offset) {
  static_assert(std::endian::native == std::endian::little);
  assert(offset <= bytes.size() && sizeof(T) <= bytes.size() - offset);
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

inline uint16_t read_u16_le(ByteView bytes, size_t offset) { return read_raw<uint16_t>(bytes, offset); }
inline uint32_t read_u32_le(ByteView bytes, size_t offset) { return read_raw<uint32_t>(bytes, offset); }
inline uint64_t read_u64_le(ByteView bytes, size_t offset) { return read_raw<uint64_t>(bytes, offset); }
inline int64_t read_i64_le(ByteView bytes, size_t offset) { return read_raw<int64_t>(bytes, offset); }

/// Whether `holds(word)` is true of any of the eight-byte words that cover `bytes`, the last of which may overlap the
/// one before it; fewer than eight bytes make one word, the rest of whose bytes are those of `padding`. Only for a
/// test that a byte seen twice cannot change, such as whether any byte is NUL: it takes a word at a time, where a loop
/// over the bytes of each name of a walk showed in its time.
template <typename Test>
bool any_word(ByteView bytes, uint64_t padding, Test holds) {
  constexpr size_t kWord = sizeof(uint64_t);
  if (bytes.size() < kWord) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned shift = 8 * static_cast<unsigned>(i);
      padding = (padding & ~(uint64_t{0xFF} << shift)) | uint64_t{bytes[i]} << shift;
    }
    return holds(padding);
  }
  for (size_t at = 0; at + kWord < bytes.size(); at += kWord) {
    if (holds(read_u64_le(bytes, at))) return true;
  }
  return holds(read_u64_le(bytes, bytes.size() - kWord));
}

/// Whether any byte of the word is 0.
constexpr bool has_zero_byte(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101'0101'0101'0101;
  return ((word - kOnes) & ~word & (kOnes << 7)) != 0;
}

/// A big-endian number of any width; of more than eight bytes, the last eight count.
inline uint64_t read_be(ByteView bytes) {
  uint64_t value = 0;
  for (const uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

inline uint32_t read_u32_be(ByteView bytes, size_t offset) {
  return static_cast<uint32_t>(read_be(bytes.subspan(offset, 4)));
}
inline uint64_t read_u64_be(ByteView bytes, size_t offset) { return read_be(bytes.subspan(offset, 8)); }

}  // namespace brackwen
