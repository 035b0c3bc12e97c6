#include "brackwen-core/crypto/keybag.h"

#include "brackwen-base/checked.h"
#include "brackwen-core/crypto/volume_key.h"

namespace brackwen {
namespace {

constexpr size_t kVersionOffset = 32;
constexpr size_t kEntryCountOffset = 34;
constexpr size_t kAreaSizeOffset = 36;
constexpr size_t kHeaderSize = 48;
constexpr uint16_t kVersion = 2;
constexpr uint16_t kMaxEntries = 256;

constexpr size_t kTagOffset = 16;
constexpr size_t kKeyLengthOffset = 18;
constexpr size_t kEntryHeadSize = 24;
constexpr size_t kEntryAlignment = 16;

Result<Keybag> parse_keybag(ByteView bytes) {
  const uint16_t version = read_u16_le(bytes, kVersionOffset);
  const uint16_t count = read_u16_le(bytes, kEntryCountOffset);
  const uint32_t area_size = read_u32_le(bytes, kAreaSizeOffset);
  if (version != kVersion || count > kMaxEntries || !range_fits(kHeaderSize, area_size, bytes.size())) {
    return invalid_structure("Invalid APFS keybag header (version={}, nkeys={})", version, count);
  }

  Keybag keybag;
  ByteView area = bytes.subspan(kHeaderSize, area_size);
  while (keybag.size() < count && area.size() >= kEntryHeadSize) {
    const size_t length = read_u16_le(area, kKeyLengthOffset);
    if (kEntryHeadSize + length > area.size()) break;
    keybag.push_back(
        {to_bytes(area.subspan(kEntryHeadSize, length)), read_uuid(area, 0), read_u16_le(area, kTagOffset)});
    area = clamped_slice(area, round_up(kEntryHeadSize + length, kEntryAlignment), area.size());
  }
  return keybag;
}

}  // namespace

Result<Keybag> decrypt_keybag(const Uuid& uuid, uint64_t first_block, uint32_t block_size, Bytes bytes) {
  if (bytes.size() < kHeaderSize) return invalid_structure("Keybag block too short");
  XtsCipher cipher(uuid, uuid);

  // A keybag does not say whether its data units are blocks or sectors; the checksum tells.
  Bytes by_blocks = bytes;
  cipher.decrypt(first_block, block_size, by_blocks);
  if (verify_object_checksum(clamped_slice(by_blocks, 0, block_size), first_block)) return parse_keybag(by_blocks);

  cipher.decrypt(first_unit_of_block(first_block, block_size), kXtsUnitSize, bytes);
  return parse_keybag(bytes);
}

ApfsError volume_keybag_missing_error(const Keybag& container_keybag) {
  std::vector<std::string> tags;
  for (const KeybagEntry& entry : container_keybag)
    tags.push_back(fmt::format("({}, {})", entry.tag, entry.data.size()));
  return ApfsError::invalid_structure(fmt::format("No volume keybag range in container keybag ({} entries, tags: [{}])",
                                                  tags.size(), fmt::join(tags, ", ")));
}

}  // namespace brackwen
