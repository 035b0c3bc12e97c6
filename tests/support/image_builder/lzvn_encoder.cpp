/*
 * Compresses in one pass: lzvn_encode remembers where it last saw each three-byte sequence and, on
 * meeting one again, extends the match as far as it goes. It hands the pending literals and the
 * match to Opcodes, which picks the encodings and remembers the last distance so that a repeat
 * need not state it. Literals left at the end are flushed before the end marker.
 */
#include "support/image_builder/lzvn_encoder.h"

#include <algorithm>
#include <unordered_map>

namespace brackwen::test {
namespace {

constexpr size_t kMinMatch = 3;
constexpr size_t kMaxCarriedLiterals = 3;
// A length byte holds up to 255 and counts from 16.
constexpr size_t kMaxRun = 271;
constexpr size_t kMaxMediumMatch = 34;
// The distance's upper bits share the opcode's low three bits, where 6 and 7 have other meanings,
// so they may reach 5 at most.
constexpr size_t kSmallDistanceLimit = 0x600;
constexpr size_t kMediumDistanceLimit = 0x4000;
constexpr size_t kLargeDistanceLimit = 0x10000;

constexpr uint8_t kMediumDistance = 0xA0;
constexpr uint8_t kLiteralRun = 0xE0;
constexpr uint8_t kMatchRun = 0xF0;
constexpr uint8_t kEndOfStream = 0x06;

class Opcodes {
 public:
  void literals(std::span<const uint8_t> bytes) {
    for (const auto piece : pieces_of(bytes, kMaxRun)) run(kLiteralRun, piece.size()).raw(piece);
  }

  void match(std::span<const uint8_t> before, size_t length, size_t distance) {
    const auto carried = before.last(std::min(before.size(), kMaxCarriedLiterals));
    literals(before.first(before.size() - carried.size()));
    // With no literals and an unchanged distance, match runs do the whole job. start_match must
    // not see that case: for a match of three it would emit 06, the end marker.
    if (!carried.empty() || distance != previous_distance_) {
      length -= start_match(carried.size(), length, distance);
      out_.raw(carried);
    }
    previous_distance_ = distance;
    // What the first opcode left over repeats its distance: a match of 300 that began with 10 goes
    // on with runs of 271 and 19.
    for (; length > 0; length -= std::min(length, kMaxRun)) run(kMatchRun, std::min(length, kMaxRun));
  }

  Bytes finish() { return out_.u64(kEndOfStream).take(); }

 private:
  Packer& run(uint8_t opcode, size_t length) {
    // A low nibble of zero announces a length byte, so a length of zero must not come here.
    return length < 16 ? out_.u8(opcode | length) : out_.u8(opcode).u8(length - 16);
  }

  /// Emits the opcode that sets the distance, and returns how much of the match it covers.
  size_t start_match(size_t literal_count, size_t length, size_t distance) {
    if (distance != previous_distance_ && distance >= kSmallDistanceLimit && distance < kMediumDistanceLimit) {
      const size_t extra = std::min(length, kMaxMediumMatch) - kMinMatch;
      // The five bits of extra are split, three here and two below the distance. One literal,
      // length 20 and distance 0x700 give AC, then the word 0x1C01.
      out_.u8(kMediumDistance | literal_count << 3 | extra >> 2).u16(distance << 2 | (extra & 3));
      return extra + kMinMatch;
    }
    // The more literals, the shorter the match: the remaining bit patterns belong to other opcodes.
    const size_t extra = std::min(length, 10 - 2 * literal_count) - kMinMatch;
    // Two literals, length 5 and distance 0x123 give 91, then 23.
    const size_t opcode = literal_count << 6 | extra << 3;
    if (distance == previous_distance_) {
      out_.u8(opcode | 6);
    } else if (distance < kSmallDistanceLimit) {
      out_.u8(opcode | distance >> 8).u8(distance);
    } else {
      out_.u8(opcode | 7).u16(distance);
    }
    return extra + kMinMatch;
  }

  Packer out_;
  size_t previous_distance_ = 0;
};

}  // namespace

Bytes lzvn_encode(std::span<const uint8_t> input) {
  Opcodes opcodes;
  std::unordered_map<uint64_t, size_t> last_seen;
  size_t encoded = 0;
  for (size_t at = 0; at + kMinMatch <= input.size(); at = std::max(at + 1, encoded)) {
    // A sequence not seen before is entered at this very position, so its distance comes out as
    // zero.
    size_t& seen = last_seen.try_emplace(peek(input, at, kMinMatch), at).first->second;
    const size_t distance = at - seen;
    seen = at;
    if (distance == 0 || distance >= kLargeDistanceLimit) continue;

    // The match may run into its own source: in "abcabcabc" the one at 3 has distance 3 and length
    // 6.
    size_t length = kMinMatch;
    while (at + length < input.size() && input[at + length] == input[at + length - distance]) ++length;
    opcodes.match(input.subspan(encoded, at - encoded), length, distance);
    encoded = at + length;
  }
  opcodes.literals(input.subspan(encoded));
  return opcodes.finish();
}

}  // namespace brackwen::test
