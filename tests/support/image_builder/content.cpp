/*
 * Supplies file contents on demand, as a size and a generator that can fill any range within it.
 * `read` cuts each request to the size and zeroes the rest, so generators do no bounds checks of
 * their own. Noise is computed from the offset alone, while prose and given bytes are held in
 * memory.
 */
#include "support/image_builder/content.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace brackwen::test {
namespace {

/// The SplitMix64 finaliser.
uint64_t scramble(uint64_t value) {
  // Each step can be undone, so two different values never give the same word.
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EB;
  return value ^ (value >> 31);
}

}  // namespace

Content::Content(uint64_t size, Generator generator) : size_(size), generator_(std::move(generator)) {}

Content::Content(Bytes bytes) : size_(bytes.size()) {
  // The generator owns the bytes, so a copy of the content copies them too.
  generator_ = [held = std::move(bytes)](uint64_t offset, std::span<uint8_t> out) {
    std::memcpy(out.data(), held.data() + offset, out.size());
  };
}

Content::Content(const std::string& text) : Content(bytes_of(text)) {}

Content::Content(const char* text) : Content(bytes_of(text)) {}

Content Content::noise(uint64_t size, uint64_t seed) {
  // The seed is raised by one because `scramble(0)` is 0, which would make the first word of seed
  // 0 all zeros.
  return {size, [base = scramble(seed + 1)](uint64_t offset, std::span<uint8_t> out) {
            for (size_t done = 0; done < out.size();) {
              const uint64_t skipped = (offset + done) % 8;
              // A read may start inside a word: offset 13 is in word 1 with 5 bytes skipped, so
              // the shift drops 40 bits and 3 bytes are copied.
              const uint64_t word = scramble(base + (offset + done) / 8) >> (8 * skipped);
              const size_t count = std::min<size_t>(8 - skipped, out.size() - done);
              std::memcpy(out.data() + done, &word, count);
              done += count;
            }
          }};
}

Content Content::prose(uint64_t size) {
  std::string text;
  for (uint64_t line = 1; text.size() < size; ++line) {
    const uint64_t number = scramble(line);
    text += fmt::format("Line {} counts {} sheep{}\n", line, number % 1000, std::string(number % 41, '.'));
  }
  text.resize(size);
  return text;
}

Content Content::with_holes(uint64_t size, std::vector<std::pair<uint64_t, Content>> pieces) {
  std::vector<std::pair<uint64_t, uint64_t>> stretches;
  stretches.reserve(pieces.size());
  // Must run before the pieces are moved into the generator.
  for (const auto& [offset, piece] : pieces) stretches.emplace_back(offset, piece.size());
  Content content(size, [pieces = std::move(pieces)](uint64_t offset, std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    for (const auto& [start, piece] : pieces) {
      const uint64_t from = std::max(offset, start);
      const uint64_t to = std::min(offset + out.size(), start + piece.size());
      // A piece of 50 bytes at 100, read from 120 on, gives the range 120 to 150, which is the
      // piece's bytes from 20 on. Without an overlap the unsigned differences would wrap, hence
      // the test.
      if (from < to) piece.read(from - start, out.subspan(from - offset, to - from));
    }
  });
  content.pieces_ = std::move(stretches);
  return content;
}

void Content::read(uint64_t offset, std::span<uint8_t> out) const {
  const size_t present = offset < size_ ? std::min<uint64_t>(out.size(), size_ - offset) : 0;
  // An empty content has no generator, and calling it would throw.
  if (present > 0) generator_(offset, out.first(present));
  const auto rest = out.subspan(present);
  std::fill(rest.begin(), rest.end(), uint8_t{0});
}

Bytes Content::bytes() const {
  Bytes all(size_);
  read(0, all);
  return all;
}

}  // namespace brackwen::test
