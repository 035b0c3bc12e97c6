#pragma once

#include <cstdint>
#include <limits>
#include <optional>

// Arithmetic for numbers that come from a disk, and so can be anything.

namespace brackwen {

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

constexpr std::optional<uint64_t> checked_add(uint64_t a, uint64_t b) {
  if (b > kMaxU64 - a) return std::nullopt;
  return a + b;
}

constexpr uint64_t saturating_add(uint64_t a, uint64_t b) { return b > kMaxU64 - a ? kMaxU64 : a + b; }
constexpr uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
constexpr uint64_t saturating_mul(uint64_t a, uint64_t b) { return b != 0 && a > kMaxU64 / b ? kMaxU64 : a * b; }

/// Whether `length` bytes at `offset` lie inside `size` bytes.
constexpr bool range_fits(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

constexpr uint64_t round_down(uint64_t value, uint64_t unit) { return value - value % unit; }
constexpr uint64_t round_up(uint64_t value, uint64_t unit) { return round_down(saturating_add(value, unit - 1), unit); }

}  // namespace brackwen
