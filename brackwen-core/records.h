#pragma once

#include <optional>
#include <string>
#include <variant>

#include "brackwen-core/object.h"

// The records of a volume's trees. Times are nanoseconds since 1970-01-01 UTC.

namespace brackwen {

/// A key begins with an object id in its low 60 bits and the record type in its high 4.
constexpr unsigned kRecordTypeShift = 60;
constexpr uint64_t kObjectIdMask = (uint64_t{1} << kRecordTypeShift) - 1;

enum class EntryKind : uint8_t { Directory, File, Symlink, Other };

/// The kind of a file type, in the numbers of a mode's top four bits, which a directory record's type shares.
EntryKind kind_of_type(unsigned type);

struct Dstream {
  uint64_t size = 0;
  uint64_t alloced_size = 0;
  uint64_t default_crypto_id = 0;
};

struct InodeRecord {
  std::optional<Dstream> dstream;
  std::optional<std::string> name;
  uint64_t oid = 0;
  uint64_t parent_id = 0;
  uint64_t private_id = 0;
  uint64_t create_time = 0;
  uint64_t mod_time = 0;
  uint64_t change_time = 0;
  uint64_t access_time = 0;
  uint64_t internal_flags = 0;
  uint64_t uncompressed_size = 0;
  int32_t nlink_or_children = 0;
  uint32_t bsd_flags = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint16_t mode = 0;

  EntryKind kind() const;
  uint8_t type() const { return static_cast<uint8_t>(mode >> 12); }
  bool is_compressed() const { return (bsd_flags & 0x20) != 0; }
  /// Only a file marked sparse may be larger than what its extents allocate.
  bool is_sparse() const { return (internal_flags & 0x200) != 0; }
  /// Its content was moved off the disk (to cloud storage, say), leaving the inode with its size and no data.
  bool is_dataless() const { return (bsd_flags & 0x4000'0000) != 0; }

  /// The size as far as the inode alone tells; a compressed file's header has the last word.
  uint64_t base_size() const;
};

struct DirRecord {
  std::string name;  ///< As stored, up to its terminating NULs: a NUL inside it is kept, as damage to be seen.
  uint64_t parent_id = 0;
  uint64_t file_id = 0;
  uint64_t date_added = 0;
  EntryKind kind = EntryKind::Other;
  uint8_t type = 0;                   ///< The file type as the record states it, in the numbers of a mode's top bits.
  std::optional<uint32_t> name_hash;  ///< What a hashed key holds.
};

struct XattrStream {
  uint64_t stream_oid = 0;
  Dstream dstream;
};

using XattrContent = std::variant<Bytes, XattrStream>;

/// Of an attribute record's flags: its value is a stream's id and description, not the value itself.
constexpr uint16_t kXattrIsStream = 0x0001;

struct XattrRecord {
  std::string name;
  uint16_t flags = 0;
  XattrContent content;
};

struct ExtentRecord {
  uint64_t logical_offset = 0;
  uint64_t length_bytes = 0;
  uint64_t phys_block = 0;  ///< 0 for a hole.
  uint64_t crypto_id = 0;
};

struct SnapshotRecord {
  std::string name;
  uint64_t xid = 0;
  uint64_t extentref_tree_oid = 0;
  uint64_t sblock_oid = 0;
  uint64_t create_time = 0;
  uint64_t change_time = 0;
  uint32_t flags = 0;
};

/// The extended fields are checked whole either way.
Result<InodeRecord> parse_inode_record(uint64_t oid, ByteView value);

/// The same into a record that the caller keeps, for walks that decode a great many; after a failure it holds
/// nothing worth reading.
Result<void> decode_inode_record(uint64_t oid, ByteView value, InodeRecord& inode);

/// The 22-bit hash of a name that a hashed directory key holds, on a volume that folds case or one that does not.
uint32_t directory_name_hash(std::string_view name, bool fold_case);

constexpr uint32_t kMaxNameHash = 0x3FFFFF;

/// The name hash of a directory record's key, read as a hashed key; 0 for a key too short to be one.
uint32_t hashed_key_name_hash(ByteView key);

/// The key's length tells whether it is hashed; `hashed_hint` decides only where both forms or neither fit.
Result<DirRecord> parse_dir_record(ByteView key, ByteView value, bool hashed_hint);

/// The same into a record that the caller keeps, whose name's buffer serves again; after a failure it holds nothing
/// worth reading.
Result<void> decode_dir_record(ByteView key, ByteView value, bool hashed_hint, DirRecord& record);

Result<XattrRecord> parse_xattr_record(ByteView key, ByteView value);
Result<ExtentRecord> parse_extent_record(ByteView key, ByteView value);
Result<SnapshotRecord> parse_snapshot_record(ByteView key, ByteView value);

}  // namespace brackwen
