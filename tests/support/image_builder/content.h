#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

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

  /// Zeros but for the pieces, which are sorted by offset and apart. A stream of it is cut into extents by looking at
  /// the pieces alone, so it may be far larger than what a test could write.
  static Content with_holes(uint64_t size, std::vector<std::pair<uint64_t, Content>> pieces);

  uint64_t size() const { return size_; }

  /// Where the data of `with_holes` lies, by offset and length; none for other content.
  const std::vector<std::pair<uint64_t, uint64_t>>& pieces() const { return pieces_; }

  /// Whatever lies beyond the end reads as zeros.
  void read(uint64_t offset, std::span<uint8_t> out) const;
  Bytes bytes() const;

 private:
  uint64_t size_ = 0;
  Generator generator_;
  std::vector<std::pair<uint64_t, uint64_t>> pieces_;
};

}  // namespace brackwen::test
