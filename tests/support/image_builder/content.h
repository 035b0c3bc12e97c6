#pragma once

#include <functional>
#include <string>

#include "support/image_builder/bytes.h"

namespace brackwen::test {

/// The bytes of a file or attribute: given outright, or produced piece by piece so that they need not fit in memory.
class Content {
 public:
  /// Fills `out` with the bytes from `offset` on. Must give the same bytes each time it is asked.
  using Generator = std::function<void(uint64_t offset, std::span<uint8_t> out)>;

  Content() = default;
  Content(uint64_t size, Generator generator);

  // Implicit, so that a test can write file("/a", "hello").
  Content(Bytes bytes);              // NOLINT(google-explicit-constructor)
  Content(const std::string& text);  // NOLINT(google-explicit-constructor)
  Content(const char* text);         // NOLINT(google-explicit-constructor)

  /// Bytes that do not compress and differ at every offset, so that a misplaced block shows.
  static Content noise(uint64_t size, uint64_t seed = 0);

  /// Numbered lines of text: they compress well, and no two stretches are alike.
  static Content prose(uint64_t size);

  uint64_t size() const { return size_; }

  /// Whatever lies beyond the end reads as zeros.
  void read(uint64_t offset, std::span<uint8_t> out) const;
  Bytes bytes() const;

 private:
  uint64_t size_ = 0;
  Generator generator_;
};

}  // namespace brackwen::test
