/*
 * Turns a property list in binary, XML or text form into a tree of PlistValue. parse_plist picks
 * the form from the leading bytes. Binary and XML input is measured first, then parsed by libplist
 * in parse_with, and convert copies the library's tree so that nothing returned refers to its
 * memory. Text input goes to parse_text_plist instead.
 */
#include "brackwen-block/plist/plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "brackwen-base/checked.h"
#include "brackwen-block/plist/text_reader.h"

// libplist recurses and allocates as far as its input tells it to, so every input is measured before it gets there.

namespace brackwen {
namespace {

constexpr std::string_view kTooComplex = "too many or too deeply nested values";
constexpr size_t kMaxXmlContainers = 2048;
constexpr size_t kMaxExpandedBytes = 64 * kMiB;

size_t count_occurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Counts opening tags and ignores closing ones, which a comment could fake.
bool xml_is_modest(std::string_view xml) {
  // One opening and one closing tag for each of 100000 values allow 200000 "<" characters. Keys,
  // comments and declarations draw on the same allowance.
  return count_occurrences(xml, "<") <= 2 * kMaxPlistValues &&
         count_occurrences(xml, "<dict") + count_occurrences(xml, "<array") <= kMaxXmlContainers;
}

/// Walks the objects of a binary list as the library will, a shared object once for each use.
class BinaryPlistMeter {
 public:
  // The 32-byte trailer gives the width of table offsets in byte 6, the width of object references
  // in byte 7, the root object at 16 and the position of the offset table at 24. A false result
  // means malformed or too large, without telling which.
  static bool is_modest(ByteView bytes) {
    constexpr size_t kTrailerSize = 32;
    if (bytes.size() < kTrailerSize) return false;
    const ByteView trailer = bytes.last(kTrailerSize);
    BinaryPlistMeter meter(bytes, trailer[6], trailer[7], read_u64_be(trailer, 24));
    return meter.visit(read_u64_be(trailer, 16), 0, false);
  }

 private:
  static constexpr uint8_t kData = 0x4, kAscii = 0x5, kUtf16 = 0x6, kArray = 0xA, kSet = 0xC, kDictionary = 0xD;
  static constexpr uint8_t kLengthFollows = 0x0F;

  BinaryPlistMeter(ByteView bytes, size_t offset_size, size_t reference_size, uint64_t table)
      : bytes_(bytes), offset_size_(offset_size), reference_size_(reference_size), table_(table) {}

  // Reads a big-endian number of 1 to 8 bytes, and gives nothing for any other width or for a
  // range outside the input.
  std::optional<uint64_t> number_at(uint64_t offset, size_t width) const {
    if (width == 0 || width > 8 || !range_fits(offset, width, bytes_.size())) return std::nullopt;
    return read_be(bytes_.subspan(offset, width));
  }

  // The library aborts on a dictionary key with a NUL inside, so such a key is refused here.
  bool has_nul(uint64_t position, uint64_t length, uint8_t type) const {
    const uint64_t unit = type == kUtf16 ? 2 : 1;
    if (!range_fits(position, length * unit, bytes_.size())) return true;
    for (uint64_t at = position; at < position + length * unit; at += unit) {
      // A UTF-16 unit is NUL only when both of its bytes are zero, so 00 41 passes. For one-byte
      // characters both tests look at the same byte.
      if (bytes_[at] == 0 && bytes_[at + unit - 1] == 0) return true;
    }
    return false;
  }

  // Returns false as soon as a limit is passed or a reference is broken, which ends the whole
  // walk. A container that refers back to itself is stopped by the depth limit.
  bool visit(uint64_t object, size_t depth, bool is_key) {
    if (depth > kMaxPlistDepth || ++values_ > kMaxPlistValues) return false;
    // With the table at 100 and 2-byte offsets, the start of object 3 is read from byte 106.
    const auto start = number_at(saturating_add(table_, saturating_mul(object, offset_size_)), offset_size_);
    if (!start || *start >= bytes_.size()) return false;

    const uint8_t type = bytes_[*start] >> 4;
    const bool is_container = type == kArray || type == kSet || type == kDictionary;
    // The remaining types carry no length that could expand, so they count only as one value.
    if (!is_container && type != kData && type != kAscii && type != kUtf16) return true;

    uint64_t position = *start + 1;
    std::optional<uint64_t> length = bytes_[*start] & 0x0F;
    if (length == kLengthFollows) {
      // The low half of the next byte is the exponent of the width: after 5F, the bytes 10 20 mean
      // a width of 1 and a length of 32. If that byte is missing, the fallback gives a width of
      // 32768, which number_at refuses.
      const size_t width = size_t{1} << (number_at(position, 1).value_or(kLengthFollows) & 0x0F);
      length = number_at(position + 1, width);
      position += 1 + width;
    }
    // Holding the length to the input size also keeps the multiplications below from overflowing.
    if (!length || *length > bytes_.size()) return false;
    if (is_key && (type == kAscii || type == kUtf16) && has_nul(position, *length, type)) return false;
    // The total grows with each use of a shared object, so a 1 MiB string referred to 65 times is
    // refused although the input itself is small.
    if (!is_container) return (expanded_bytes_ += *length) <= kMaxExpandedBytes;

    // A dictionary stores its key references first and its value references after them: with
    // length 3, references 0 to 2 are keys and 3 to 5 are values.
    for (uint64_t i = 0; i < (type == kDictionary ? 2 * *length : *length); ++i) {
      const auto child = number_at(position + i * reference_size_, reference_size_);
      const bool child_is_key = type == kDictionary && i < *length;
      if (!child || !visit(*child, depth + 1, child_is_key)) return false;
    }
    return true;
  }

  ByteView bytes_;
  size_t offset_size_;
  size_t reference_size_;
  uint64_t table_;
  size_t values_ = 0;
  uint64_t expanded_bytes_ = 0;
};

template <class T>
using Malloced = std::unique_ptr<T, void (*)(void*)>;

TextResult<PlistValue> convert(plist_t node, size_t depth);

TextResult<PlistValue> convert_array(plist_t node, size_t depth) {
  PlistValue::Array array;
  for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
    array.push_back(TRY(convert(plist_array_get_item(node, i), depth + 1)));
  }
  return PlistValue{std::move(array)};
}

TextResult<PlistValue> convert_dictionary(plist_t node, size_t depth) {
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(node, &iterator);
  // The iterator and each key are allocated for the caller and must be freed here, while the
  // values still belong to the tree.
  const Malloced<void> owned_iterator(iterator, std::free);

  PlistValue::Dictionary dictionary;
  while (true) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(node, iterator, &key, &value);
    const Malloced<char> owned_key(key, std::free);
    // The library signals the end of the dictionary with null pointers rather than a return code.
    if (key == nullptr || value == nullptr) return PlistValue{std::move(dictionary)};
    PlistValue converted = TRY(convert(value, depth + 1));
    dictionary.push_back({key, std::move(converted)});
  }
}

TextResult<PlistValue> convert(plist_t node, size_t depth) {
  if (depth > kMaxPlistDepth) return fail(kTooComplex);
  uint64_t number = 0;
  switch (plist_get_node_type(node)) {
    case PLIST_UINT:
      // The library hands out a negative integer as its two's complement.
      plist_get_uint_val(node, &number);
      // Unsigned integers of 2^63 and above have the same top bit set, so they become empty values
      // too.
      return static_cast<int64_t>(number) < 0 ? PlistValue{} : PlistValue{number};
    case PLIST_STRING: {
      const char* text = plist_get_string_ptr(node, nullptr);
      return PlistValue{std::string(text == nullptr ? "" : text)};
    }
    case PLIST_DATA: {
      const char* data = plist_get_data_ptr(node, &number);
      return PlistValue{data == nullptr ? Bytes() : to_bytes(bytes_of({data, number}))};
    }
    case PLIST_ARRAY: return convert_array(node, depth);
    case PLIST_DICT: return convert_dictionary(node, depth);
    default: return PlistValue{};
  }
}

template <class Parser>
TextResult<PlistValue> parse_with(Parser parser, ByteView bytes) {
  // This limit also keeps the cast of the size to 32 bits below lossless.
  if (bytes.size() > kMaxExpandedBytes) return fail(kTooComplex);
  // The library's number parsing looks for a terminator, also at the end of a truncated input.
  const std::string terminated(chars_of(bytes));
  plist_t root = nullptr;
  parser(terminated.c_str(), static_cast<uint32_t>(terminated.size()), &root);
  if (root == nullptr) return fail("malformed property list");
  const Malloced<void> owned_root(root, plist_free);
  return convert(root, 0);
}

}  // namespace

// Searches from the back, so the last of several members with the same key wins. The shared empty
// value lets lookups be chained without a check at each step; a found member is returned by
// reference and lives only as long as this value.
const PlistValue& PlistValue::operator[](std::string_view key) const {
  static const PlistValue nothing;
  if (const auto* dictionary = as<Dictionary>()) {
    const auto found = std::find_if(dictionary->rbegin(), dictionary->rend(),
                                    [&](const PlistMember& member) { return member.key == key; });
    if (found != dictionary->rend()) return found->value;
  }
  return nothing;
}

TextResult<PlistValue> parse_xml_plist(ByteView bytes) {
  if (!xml_is_modest(chars_of(bytes))) return fail(kTooComplex);
  return parse_with(plist_from_xml, bytes);
}

TextResult<PlistValue> parse_plist(ByteView bytes) {
  if (has_magic(bytes, 0, "bplist00")) {
    if (!BinaryPlistMeter::is_modest(bytes)) return fail("malformed binary property list, or {}", kTooComplex);
    return parse_with(plist_from_bin, bytes);
  }
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The mark is removed first because it is not a blank: the search below would stop on it and
  // miss the "<" of an XML list.
  if (has_magic(bytes, 0, kByteOrderMark)) bytes = bytes.subspan(kByteOrderMark.size());

  const std::string_view text = chars_of(bytes);
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Empty or blank input goes to the text reader, which reports that it expected a value.
  return first != std::string_view::npos && text[first] == '<' ? parse_xml_plist(bytes) : parse_text_plist(text);
}

}  // namespace brackwen
