/*
 * Builds and patches little-endian structures in memory, with small helpers for text, files and
 * UUIDs. Packer grows its buffer and fills the new bytes through poke(), so building and later
 * patching share one encoding. peek() reads back what poke() wrote.
 */
#include "support/image_builder/bytes.h"

#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace brackwen::test {
namespace {

// Comparing with `size - offset` can't overflow, and the check before it keeps the subtraction
// from wrapping. A width of 4 at offset 8 of 10 bytes throws, since only 2 remain.
void require_field(size_t size, size_t offset, size_t width) {
  if (width > 8 || offset > size || width > size - offset) throw std::out_of_range("field outside the bytes");
}

}  // namespace

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void save_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

Uuid uuid_from_label(std::string_view label) {
  std::array<uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes_of(label).data(), label.size(), digest.data());
  Uuid uuid{};
  // Keeps the first 16 of the digest's 32 bytes as they are, without setting UUID version bits.
  std::copy_n(digest.begin(), uuid.size(), uuid.begin());
  return uuid;
}

bool is_all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

std::vector<std::span<const uint8_t>> pieces_of(std::span<const uint8_t> bytes, size_t size) {
  if (size == 0) throw std::invalid_argument("pieces must not be empty");
  std::vector<std::span<const uint8_t>> pieces;
  for (size_t at = 0; at < bytes.size(); at += size) {
    // Ten bytes in pieces of 4 give 4, 4 and 2; empty input gives no pieces. The pieces are views,
    // so the bytes must outlive them.
    pieces.push_back(bytes.subspan(at, std::min(size, bytes.size() - at)));
  }
  return pieces;
}

void poke(std::span<uint8_t> bytes, size_t offset, size_t width, uint64_t value) {
  require_field(bytes.size(), offset, width);
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t peek(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  require_field(bytes.size(), offset, width);
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

Packer& Packer::raw(std::span<const uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), grow(bytes.size()).begin());
  return *this;
}

Packer& Packer::text(std::string_view characters) {
  return raw({reinterpret_cast<const uint8_t*>(characters.data()), characters.size()});
}

Packer& Packer::at(size_t offset) {
  if (offset < size()) throw std::length_error("fields overlap or outgrow their structure");
  bytes_.resize(offset);
  return *this;
}

// Leaves the packer empty, ready to be filled again from offset zero.
Bytes Packer::take() { return std::exchange(bytes_, {}); }

Packer& Packer::little_endian(uint64_t value, size_t width) {
  poke(grow(width), 0, width, value);
  return *this;
}

std::span<uint8_t> Packer::grow(size_t count) {
  bytes_.resize(bytes_.size() + count);
  // The span is valid only until the next growth, which may move the buffer.
  return std::span(bytes_).last(count);
}

}  // namespace brackwen::test
