#include "brackwen-core/crypto/key_blobs.h"

namespace brackwen {
namespace {

constexpr size_t kMaxDerDepth = 16;
constexpr size_t kMaxDerItems = 128;
constexpr uint8_t kConstructedBit = 0x20;
constexpr uint8_t kLongLengthBit = 0x80;
constexpr size_t kMaxLengthBytes = 4;

constexpr uint8_t kWrappedKeyTag = 0x83;
constexpr uint8_t kIterationsTag = 0x84;
constexpr uint8_t kSaltTag = 0x85;
constexpr size_t kMinWrappedKeySize = 24;

std::optional<DerItem> take_element(ByteView& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  size_t start = 2;
  uint64_t length = bytes[1];
  if ((length & kLongLengthBit) != 0) {
    const size_t width = length - kLongLengthBit;
    if (width == 0 || width > kMaxLengthBytes || width > bytes.size() - start) return std::nullopt;
    length = read_be(bytes.subspan(start, width));
    start += width;
  }
  if (length > bytes.size() - start) return std::nullopt;

  const DerItem element{bytes[0], bytes.subspan(start, length)};
  bytes = bytes.subspan(start + length);
  return element;
}

/// Empty when no item has the tag.
ByteView first_content(const std::vector<DerItem>& items, uint8_t tag) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const DerItem& item) { return item.tag == tag; });
  return found == items.end() ? ByteView() : found->content;
}

}  // namespace

std::vector<DerItem> parse_der(ByteView bytes, size_t depth) {
  std::vector<DerItem> items;
  while (depth < kMaxDerDepth && items.size() < kMaxDerItems) {
    const std::optional<DerItem> element = take_element(bytes);
    if (!element) break;
    if ((element->tag & kConstructedBit) == 0) {
      items.push_back(*element);
    } else {
      const std::vector<DerItem> nested = parse_der(element->content, depth + 1);
      items.insert(items.end(), nested.begin(), nested.end());
    }
  }
  return items;
}

std::optional<KekBlob> parse_kek_blob(ByteView bytes) {
  const std::vector<DerItem> items = parse_der(bytes);
  const KekBlob blob{first_content(items, kWrappedKeyTag), first_content(items, kSaltTag),
                     static_cast<uint32_t>(read_be(first_content(items, kIterationsTag)))};
  if (blob.wrapped_kek.size() < kMinWrappedKeySize || blob.salt.empty() || blob.iterations == 0) return std::nullopt;
  return blob;
}

std::optional<VekBlob> parse_vek_blob(ByteView bytes) {
  const VekBlob blob{first_content(parse_der(bytes), kWrappedKeyTag)};
  if (blob.wrapped_vek.size() < kMinWrappedKeySize) return std::nullopt;
  return blob;
}

}  // namespace brackwen
