#include "brackwen-core/records.h"

#include <algorithm>
#include <array>

#include "brackwen-base/checked.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr size_t kKeyHeaderSize = 8;
constexpr size_t kPlainNameOffset = 10;
constexpr size_t kHashedNameOffset = 12;
constexpr uint16_t kHashedNameLengthMask = 0x3FF;
constexpr unsigned kNameHashShift = 10;

constexpr size_t kInodeSize = 92;
constexpr size_t kDirValueSize = 18;
constexpr size_t kXattrHeaderSize = 4;
constexpr size_t kDstreamSize = 24;
constexpr size_t kExtentKeySize = 16;
constexpr size_t kExtentValueSize = 24;
constexpr size_t kSnapshotValueSize = 50;

constexpr uint64_t kExtentLengthMask = 0x00FF'FFFF'FFFF'FFFF;

Dstream read_dstream(ByteView bytes, size_t offset) {
  return {read_u64_le(bytes, offset), read_u64_le(bytes, offset + 8), read_u64_le(bytes, offset + 16)};
}

// A table that does not parse has lost what it held, the data stream among them: the inode is damaged, and reading
// it as one without a data stream would deliver an empty file.
Result<void> read_extended_fields(ByteView value, InodeRecord& inode, bool& has_name) {
  constexpr size_t kTableOffset = kInodeSize + 4;
  constexpr size_t kEntrySize = 4;
  constexpr uint8_t kNameField = 4;
  constexpr uint8_t kDstreamField = 8;
  if (value.size() == kInodeSize) return {};
  if (value.size() < kTableOffset) return invalid_structure("Inode {}: extended fields cut short", inode.oid);

  const size_t table_end = kTableOffset + kEntrySize * read_u16_le(value, kInodeSize);
  if (!range_fits(table_end, read_u16_le(value, kInodeSize + 2), value.size())) {
    return invalid_structure("Inode {}: extended fields exceed the record", inode.oid);
  }
  size_t data = table_end;
  for (size_t entry = kTableOffset; entry < table_end; entry += kEntrySize) {
    const size_t size = read_u16_le(value, entry + 2);
    if (!range_fits(data, size, value.size())) {
      return invalid_structure("Inode {}: extended field {} exceeds the record", inode.oid, value[entry]);
    }
    if (value[entry] == kNameField) {
      // A walk decodes a great many into one record: the name's buffer is kept from one to the next.
      const std::string_view stored = chars_of(value.subspan(data, size));
      const std::string_view text = stored.substr(0, stored.find('\0'));
      if (!is_valid_utf8(text)) {
        inode.name = utf8_lossy(text);
      } else if (inode.name) {
        inode.name->assign(text);
      } else {
        inode.name.emplace(text);
      }
      has_name = true;
    }
    if (value[entry] == kDstreamField) {
      if (size < kDstreamSize) return invalid_structure("Inode {}: data stream field too short", inode.oid);
      inode.dstream = read_dstream(value, data);
    }
    data += round_up(size, 8);
  }
  return {};
}

constexpr std::array<uint32_t, 256> kCrc32cTable = [] {
  constexpr uint32_t kReflectedPolynomial = 0x82F63B78;
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kReflectedPolynomial : 0);
    table[byte] = crc;
  }
  return table;
}();

}  // namespace

EntryKind kind_of_type(unsigned type) {
  switch (type) {
    case 4: return EntryKind::Directory;
    case 8: return EntryKind::File;
    case 10: return EntryKind::Symlink;
    default: return EntryKind::Other;
  }
}

namespace {

// The processor's CRC-32C instruction takes two code points at a time, each as its four bytes, and the letters of
// eight characters are lowered at once: walks check the hash of every name they meet.
#if defined(__x86_64__)
/// The word with each of its bytes 'A' to 'Z' lowered; every byte must be ASCII, so that no sum carries into the next.
constexpr uint64_t lower_ascii_word(uint64_t word) {
  constexpr uint64_t kHighBits = 0x8080'8080'8080'8080;
  const uint64_t from_a = word + 0x3F3F'3F3F'3F3F'3F3F;  // high bit set from 'A' (0x41) on
  const uint64_t past_z = word + 0x2525'2525'2525'2525;  // high bit set past 'Z' (0x5A)
  return word | (from_a & ~past_z & kHighBits) >> 2;     // 0x80 >> 2 is the 0x20 between the cases
}

template <bool kFoldCase>
__attribute__((target("sse4.2"))) uint32_t ascii_name_crc(std::string_view name) {
  constexpr size_t kWord = sizeof(uint64_t);
  const ByteView bytes = bytes_of(name);
  uint64_t crc = 0xFFFFFFFF;
  for (size_t at = 0; at < bytes.size(); at += kWord) {
    const size_t count = std::min(kWord, bytes.size() - at);
    // A last part word is read from the word that ends with it where there is one, into the low bytes.
    uint64_t word = 0;
    if (count == kWord) {
      word = read_u64_le(bytes, at);
    } else if (at > 0) {
      word = read_u64_le(bytes, bytes.size() - kWord) >> (8 * (kWord - count));
    } else {
      for (size_t i = 0; i < count; ++i) word |= uint64_t{bytes[i]} << (8 * i);
    }
    if (kFoldCase) word = lower_ascii_word(word);
    for (size_t i = 0; i + 2 <= count; i += 2, word >>= 16) {
      crc = __builtin_ia32_crc32di(crc, (word & 0xFF) | (word & 0xFF00) << 24);
    }
    if (count % 2 != 0) crc = __builtin_ia32_crc32si(static_cast<uint32_t>(crc), static_cast<uint32_t>(word & 0xFF));
  }
  return static_cast<uint32_t>(crc);
}

__attribute__((target("sse4.2"))) uint32_t ascii_name_crc(std::string_view name, bool fold_case) {
  return fold_case ? ascii_name_crc<true>(name) : ascii_name_crc<false>(name);
}
const bool kHasCrcInstruction = __builtin_cpu_supports("sse4.2");
#else
uint32_t ascii_name_crc(std::string_view, bool) { return 0; }
constexpr bool kHasCrcInstruction = false;
#endif

}  // namespace

uint32_t directory_name_hash(std::string_view name, bool fold_case) {
  if (kHasCrcInstruction && is_ascii(name)) return ascii_name_crc(name, fold_case) & kMaxNameHash;
  uint32_t crc = 0xFFFFFFFF;
  const auto add = [&crc](char32_t point) {
    for (unsigned shift = 0; shift < 32; shift += 8) crc = (crc >> 8) ^ kCrc32cTable[(crc ^ (point >> shift)) & 0xFF];
  };
  // Walks check the hash of every name they meet, and most names are ASCII, which decomposes to itself.
  if (is_ascii(name)) {
    for (const char c : name) add(static_cast<unsigned char>(fold_case ? to_ascii_lower(c) : c));
  } else {
    for (const char32_t point : decomposed_code_points(name, fold_case)) add(point);
  }
  return crc & kMaxNameHash;
}

uint32_t hashed_key_name_hash(ByteView key) {
  return key.size() >= kHashedNameOffset ? read_u32_le(key, kKeyHeaderSize) >> kNameHashShift : 0;
}

EntryKind InodeRecord::kind() const { return kind_of_type(mode >> 12); }

uint64_t InodeRecord::base_size() const {
  if (is_compressed() && uncompressed_size != 0) return uncompressed_size;
  return dstream ? dstream->size : uncompressed_size;
}

Result<InodeRecord> parse_inode_record(uint64_t oid, ByteView value) {
  InodeRecord inode;
  TRY(decode_inode_record(oid, value, inode));
  return inode;
}

Result<void> decode_inode_record(uint64_t oid, ByteView value, InodeRecord& inode) {
  if (value.size() < kInodeSize) {
    return invalid_structure("j_inode_val_t for OID {} shorter than 92 bytes ({})", oid, value.size());
  }
  // Field by field: a whole new record would be cleared first and then copied, which costs a walk more than this.
  inode.dstream.reset();
  inode.oid = oid;
  inode.parent_id = read_u64_le(value, 0);
  inode.private_id = read_u64_le(value, 8);
  inode.create_time = read_u64_le(value, 16);
  inode.mod_time = read_u64_le(value, 24);
  inode.change_time = read_u64_le(value, 32);
  inode.access_time = read_u64_le(value, 40);
  inode.internal_flags = read_u64_le(value, 48);
  inode.uncompressed_size = read_u64_le(value, 84);
  inode.nlink_or_children = read_raw<int32_t>(value, 56);
  inode.bsd_flags = read_u32_le(value, 68);
  inode.owner = read_u32_le(value, 72);
  inode.group = read_u32_le(value, 76);
  inode.mode = read_u16_le(value, 80);
  bool has_name = false;
  const Result<void> read = read_extended_fields(value, inode, has_name);
  if (!has_name) inode.name.reset();
  return read;
}

Result<DirRecord> parse_dir_record(ByteView key, ByteView value, bool hashed_hint) {
  DirRecord record;
  TRY(decode_dir_record(key, value, hashed_hint, record));
  return record;
}

Result<void> decode_dir_record(ByteView key, ByteView value, bool hashed_hint, DirRecord& record) {
  if (value.size() < kDirValueSize) return invalid_structure("j_drec_val_t shorter than 18 bytes");

  const size_t plain_length = key.size() >= kPlainNameOffset ? read_u16_le(key, kKeyHeaderSize) : 0;
  const size_t hashed_length = plain_length & kHashedNameLengthMask;
  const bool fits_hashed = key.size() == kHashedNameOffset + hashed_length;
  const bool fits_plain = key.size() == kPlainNameOffset + plain_length;
  const bool hashed = fits_hashed == fits_plain ? hashed_hint : fits_hashed;
  if (hashed && key.size() < kHashedNameOffset) return invalid_structure("j_drec_hashed_key_t too short");
  if (key.size() < kPlainNameOffset) return invalid_structure("j_drec_key_t too short");

  std::string_view stored = chars_of(hashed ? clamped_slice(key, kHashedNameOffset, hashed_length)
                                            : clamped_slice(key, kPlainNameOffset, plain_length));
  stored = stored.substr(0, stored.find_last_not_of('\0') + 1);
  // A walk decodes a great many into one record, whose name's buffer serves again; a new one is made to measure, as a
  // listing holds every record of a folder at once.
  if (!is_valid_utf8(stored)) {
    record.name = utf8_lossy(stored);
  } else if (stored.size() <= record.name.capacity()) {
    record.name.assign(stored);
  } else {
    record.name = std::string(stored);
  }
  const auto type = static_cast<uint8_t>(value[16] & 0x0FU);
  record.parent_id = read_u64_le(key, 0) & kObjectIdMask;
  record.file_id = read_u64_le(value, 0);
  record.date_added = read_u64_le(value, 8);
  record.kind = kind_of_type(type);
  record.type = type;
  record.name_hash = hashed ? std::optional(hashed_key_name_hash(key)) : std::nullopt;
  return {};
}

Result<XattrRecord> parse_xattr_record(ByteView key, ByteView value) {
  if (key.size() < kPlainNameOffset || value.size() < kXattrHeaderSize)
    return invalid_structure("j_xattr record too short");

  XattrRecord xattr{
      .name = fixed_name_to_string(clamped_slice(key, kPlainNameOffset, read_u16_le(key, kKeyHeaderSize))),
      .flags = read_u16_le(value, 0),
  };
  const ByteView data = clamped_slice(value, kXattrHeaderSize, read_u16_le(value, 2));
  if ((xattr.flags & kXattrIsStream) != 0 && data.size() >= sizeof(uint64_t) + kDstreamSize) {
    xattr.content = XattrStream{read_u64_le(data, 0), read_dstream(data, sizeof(uint64_t))};
  } else {
    xattr.content = to_bytes(data);
  }
  return xattr;
}

Result<ExtentRecord> parse_extent_record(ByteView key, ByteView value) {
  if (key.size() < kExtentKeySize || value.size() < kExtentValueSize) {
    return invalid_structure("j_file_extent record truncated");
  }
  return ExtentRecord{
      .logical_offset = read_u64_le(key, kKeyHeaderSize),
      .length_bytes = read_u64_le(value, 0) & kExtentLengthMask,
      .phys_block = read_u64_le(value, 8),
      .crypto_id = read_u64_le(value, 16),
  };
}

Result<SnapshotRecord> parse_snapshot_record(ByteView key, ByteView value) {
  if (key.size() < kKeyHeaderSize || value.size() < kSnapshotValueSize) {
    return invalid_structure("j_snap_metadata record too short");
  }
  return SnapshotRecord{
      .name = fixed_name_to_string(clamped_slice(value, kSnapshotValueSize, read_u16_le(value, 48))),
      .xid = read_u64_le(key, 0) & kObjectIdMask,
      .extentref_tree_oid = read_u64_le(value, 0),
      .sblock_oid = read_u64_le(value, 8),
      .create_time = read_u64_le(value, 16),
      .change_time = read_u64_le(value, 24),
      .flags = read_u32_le(value, 44),
  };
}

}  // namespace brackwen
