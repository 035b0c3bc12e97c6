/*
 * Decodes an LZVN stream by turning each opcode into an Instruction and carrying it out on the
 * output. lzvn_decode owns the loop, the position in the input and the current match distance,
 * which outlives an opcode because later ones may reuse it. read_instruction only parses, and
 * lzvn_copy_match only writes.
 */
#include "brackwen-core/compression/lzvn.h"

#include <optional>

namespace brackwen {
namespace {

/// One opcode: literals that follow it in the input, then a match in the output.
struct Instruction {
  size_t size = 1;
  size_t literal_length = 0;
  size_t match_length = 0;
  std::optional<size_t> distance;  ///< Absent when the previous one stays.
  std::string_view literals_truncated;
};

// Opcodes that the format leaves undefined are decoded by their bits, like their neighbours.
Result<Instruction> read_instruction(ByteView input) {
  const size_t op = input[0];
  if (op == 0x0E || op == 0x16) return Instruction{};
  if (op == 0xE0) {
    if (input.size() < 2) return invalid_structure("LZVN large literal length truncated");
    return Instruction{2, input[1] + 16U, 0, {}, "LZVN large literal data truncated"};
  }
  if (op == 0xF0) {
    if (input.size() < 2) return invalid_structure("LZVN large match truncated");
    return Instruction{2, 0, input[1] + 16U};
  }
  if (op > 0xF0) return Instruction{1, 0, op & 0x0F};
  if (op > 0xE0) return Instruction{1, op & 0x0F, 0, {}, "LZVN small literal truncated"};
  // Opcodes with special layouts must be tested before the general split below, which would take
  // their top bits for a literal length. For example, AD 42 00 gives 1 literal, a match of (5 << 2
  // | 2) + 3 = 25 bytes and a distance of 0x42 >> 2 = 16.
  if (op >= 0xA0 && op <= 0xBF) {
    if (input.size() < 3) return invalid_structure("LZVN medium match truncated");
    const size_t operand = read_u16_le(input, 1);
    return Instruction{3, op >> 3 & 3, ((op & 7) << 2 | (operand & 3)) + 3, operand >> 2,
                       "LZVN medium literal truncated"};
  }

  const size_t literal_length = op >> 6;
  const size_t match_length = (op >> 3 & 7) + 3;
  if ((op & 7) == 6) return Instruction{1, literal_length, match_length, {}, "LZVN prev-dist literal truncated"};
  if ((op & 7) == 7) {
    if (input.size() < 3) return invalid_structure("LZVN large-dist truncated");
    return Instruction{3, literal_length, match_length, read_u16_le(input, 1), "LZVN large-dist literal truncated"};
  }
  if (input.size() < 2) return invalid_structure("LZVN small-dist truncated");
  // For example, 49 20 gives 1 literal, a match of 1 + 3 = 4 bytes and a distance of 1 << 8 | 0x20
  // = 288.
  return Instruction{2, literal_length, match_length, (op & 7) << 8 | input[1], "LZVN small-dist literal truncated"};
}

Result<void> lzvn_copy_match(Bytes& output, size_t distance, size_t length) {
  const size_t start = output.size();
  // Zero also stands for a stream that reuses a distance before it has set one.
  if (distance == 0 || distance > start) {
    return invalid_structure("LZVN invalid match distance {} at output offset {}", distance, start);
  }
  if (start + length > kMaxDecodedBytes) return invalid_structure("LZVN match exceeds safety output cap");

  output.resize(start + length);
  // Byte by byte, because a match longer than its distance repeats what it has just written.
  uint8_t* const to = output.data() + start;
  const uint8_t* const from = to - distance;
  for (size_t i = 0; i < length; ++i) to[i] = from[i];
  return {};
}

}  // namespace

Result<Bytes> lzvn_decode(ByteView input, uint64_t limit) {
  const size_t cap = std::min<uint64_t>(limit, kMaxDecodedBytes);
  Bytes output;
  output.reserve(std::min(cap, 64 * kKiB));

  size_t distance = 0;
  while (!input.empty()) {
    // Tested before the end marker, so output past the cap is returned only when the input stops
    // right behind the opcode that overran.
    if (output.size() > cap) return invalid_structure("LZVN output exceeded declared limit");
    if (input[0] == kLzvnEndOfStream) break;

    const Instruction next = TRY(read_instruction(input));
    if (next.size + next.literal_length > input.size()) return invalid_structure("{}", next.literals_truncated);
    // Literals go first, because the match may reach back into them.
    append(output, input.subspan(next.size, next.literal_length));
    distance = next.distance.value_or(distance);
    if (next.match_length != 0) TRY(lzvn_copy_match(output, distance, next.match_length));
    input = input.subspan(next.size + next.literal_length);
  }
  return output;
}

}  // namespace brackwen
