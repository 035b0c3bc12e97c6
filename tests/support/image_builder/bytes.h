#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace brackwen::test {

using Bytes = std::vector<uint8_t>;
using Uuid = std::array<uint8_t, 16>;

Bytes bytes_of(std::string_view text);

/// Creates or replaces the file. Throws when it cannot.
void save_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

/// The same label always gives the same UUID.
Uuid uuid_from_label(std::string_view label);

bool is_all_zero(std::span<const uint8_t> bytes);

constexpr uint64_t units_to_hold(uint64_t size, uint64_t unit) { return (size + unit - 1) / unit; }

/// Consecutive pieces of `size` bytes; the last may be shorter.
std::vector<std::span<const uint8_t>> pieces_of(std::span<const uint8_t> bytes, size_t size);

/// Overwrites the little-endian field of `width` bytes at `offset`. Throws when it lies outside `bytes`.
void poke(std::span<uint8_t> bytes, size_t offset, size_t width, uint64_t value);

/// Reads the little-endian field of `width` bytes at `offset`. Throws when it lies outside `bytes`.
uint64_t peek(std::span<const uint8_t> bytes, size_t offset, size_t width);

/// Lays out a structure field by field. Numbers are little-endian unless the name says otherwise, and lose the bits
/// that their field has no room for.
class Packer {
 public:
  Packer& u8(uint64_t value) { return little_endian(value, 1); }
  Packer& u16(uint64_t value) { return little_endian(value, 2); }
  Packer& u32(uint64_t value) { return little_endian(value, 4); }
  Packer& u64(uint64_t value) { return little_endian(value, 8); }
  Packer& be16(uint64_t value) { return u8(value >> 8).u8(value); }
  Packer& be32(uint64_t value) { return be16(value >> 16).be16(value); }
  Packer& be64(uint64_t value) { return be32(value >> 32).be32(value); }
  Packer& raw(std::span<const uint8_t> bytes);
  Packer& text(std::string_view characters);
  Packer& c_string(std::string_view characters) { return text(characters).u8(0); }
  Packer& counted_string(std::string_view characters) { return u16(characters.size() + 1).c_string(characters); }

  /// Fills with zeros up to `offset`. Throws when that lies behind.
  Packer& at(size_t offset);
  Packer& align(size_t unit) { return at(units_to_hold(size(), unit) * unit); }

  size_t size() const { return bytes_.size(); }
  Bytes take();

 private:
  Packer& little_endian(uint64_t value, size_t width);
  std::span<uint8_t> grow(size_t count);

  Bytes bytes_;
};

}  // namespace brackwen::test
