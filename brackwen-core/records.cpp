#include "brackwen-core/records.h"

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

constexpr uint16_t kXattrIsStream = 0x0001;
constexpr uint64_t kExtentLengthMask = 0x00FF'FFFF'FFFF'FFFF;

// A mode's top four bits and a directory record's type use the same numbers.
EntryKind kind_from_type(unsigned type) {
  switch (type) {
    case 4: return EntryKind::Directory;
    case 8: return EntryKind::File;
    case 10: return EntryKind::Symlink;
    default: return EntryKind::Other;
  }
}

Dstream read_dstream(ByteView bytes, size_t offset) {
  return {read_u64_le(bytes, offset), read_u64_le(bytes, offset + 8), read_u64_le(bytes, offset + 16)};
}

// A table that does not parse has lost what it held, the data stream among them: the inode is damaged, and reading
// it as one without a data stream would deliver an empty file.
Result<void> read_extended_fields(ByteView value, InodeName name, InodeRecord& inode) {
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
    if (value[entry] == kNameField && name == InodeName::Read) {
      inode.name = fixed_name_to_string(value.subspan(data, size));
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

uint32_t directory_name_hash(std::string_view name, bool fold_case) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char32_t point : decomposed_code_points(name, fold_case)) {
    for (unsigned shift = 0; shift < 32; shift += 8) crc = (crc >> 8) ^ kCrc32cTable[(crc ^ (point >> shift)) & 0xFF];
  }
  return crc & kMaxNameHash;
}

uint32_t hashed_key_name_hash(ByteView key) {
  return key.size() >= kHashedNameOffset ? read_u32_le(key, kKeyHeaderSize) >> kNameHashShift : 0;
}

EntryKind InodeRecord::kind() const { return kind_from_type(mode >> 12); }

uint64_t InodeRecord::base_size() const {
  if (is_compressed() && uncompressed_size != 0) return uncompressed_size;
  return dstream ? dstream->size : uncompressed_size;
}

Result<InodeRecord> parse_inode_record(uint64_t oid, ByteView value, InodeName name) {
  InodeRecord inode;
  TRY(decode_inode_record(oid, value, name, inode));
  return inode;
}

Result<void> decode_inode_record(uint64_t oid, ByteView value, InodeName name, InodeRecord& inode) {
  if (value.size() < kInodeSize) {
    return invalid_structure("j_inode_val_t for OID {} shorter than 92 bytes ({})", oid, value.size());
  }
  // Field by field: a whole new record would be cleared first and then copied, which costs a walk more than this.
  inode.dstream.reset();
  inode.name.reset();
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
  return read_extended_fields(value, name, inode);
}

Result<DirRecord> parse_dir_record(ByteView key, ByteView value, bool hashed_hint) {
  if (value.size() < kDirValueSize) return invalid_structure("j_drec_val_t shorter than 18 bytes");

  const size_t plain_length = key.size() >= kPlainNameOffset ? read_u16_le(key, kKeyHeaderSize) : 0;
  const size_t hashed_length = plain_length & kHashedNameLengthMask;
  const bool fits_hashed = key.size() == kHashedNameOffset + hashed_length;
  const bool fits_plain = key.size() == kPlainNameOffset + plain_length;
  const bool hashed = fits_hashed == fits_plain ? hashed_hint : fits_hashed;
  if (hashed && key.size() < kHashedNameOffset) return invalid_structure("j_drec_hashed_key_t too short");
  if (key.size() < kPlainNameOffset) return invalid_structure("j_drec_key_t too short");

  return DirRecord{
      .name = fixed_name_to_string(hashed ? clamped_slice(key, kHashedNameOffset, hashed_length)
                                          : clamped_slice(key, kPlainNameOffset, plain_length)),
      .file_id = read_u64_le(value, 0),
      .date_added = read_u64_le(value, 8),
      .kind = kind_from_type(value[16] & 0x0FU),
      .name_hash = hashed ? std::optional(hashed_key_name_hash(key)) : std::nullopt,
  };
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
