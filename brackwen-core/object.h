#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "brackwen-block/block_source.h"
#include "brackwen-core/apfs_error.h"

namespace brackwen {

using Uuid = std::array<uint8_t, 16>;

constexpr size_t kObjectHeaderSize = 32;

/// obj_phys_t, the beginning of every metadata block.
struct ObjectHeader {
  uint64_t checksum = 0;
  uint64_t oid = 0;
  uint64_t xid = 0;
  uint64_t type_and_subtype = 0;

  /// The block must hold at least `kObjectHeaderSize` bytes.
  static ObjectHeader read(ByteView block) {
    return {read_u64_le(block, 0), read_u64_le(block, 8), read_u64_le(block, 16), read_u64_le(block, 24)};
  }

  /// Without the storage flags.
  uint16_t type() const { return static_cast<uint16_t>(type_and_subtype); }
  uint32_t subtype() const { return static_cast<uint32_t>(type_and_subtype >> 32); }
};

/// The object types that are read, without the storage flags.
enum class ObjectType : uint16_t {
  None = 0,
  ContainerSuperblock = 1,
  TreeRoot = 2,
  TreeNode = 3,
  SpaceManager = 5,
  ObjectMap = 11,
  CheckpointMap = 12,
  VolumeSuperblock = 13,
  FileSystemTree = 14,
  ExtentReferenceTree = 15,
  SnapshotTree = 16,
};

/// How a pointer names an object: through an object map, by its block address, or through a checkpoint.
enum class Storage : uint8_t { Virtual, Physical, Ephemeral };

/// What the pointer that led to a block says that it holds. A block with a valid checksum that says otherwise is
/// another object: a damaged pointer, or an older checkpoint whose blocks were since reused, leads to one.
struct ExpectedObject {
  ObjectType type = ObjectType::None;
  /// The kind of tree, for a tree's nodes; `None` for other objects.
  ObjectType subtype = ObjectType::None;
  Storage storage = Storage::Physical;
  uint64_t oid = 0;
  /// A virtual object's must be exactly that of the object-map entry that led to it; the others' may be older.
  uint64_t xid = 0;

  /// Named by its address, and written no later than `newest_xid`.
  static ExpectedObject physical(ObjectType type, uint64_t address, uint64_t newest_xid) {
    return {type, ObjectType::None, Storage::Physical, address, newest_xid};
  }
  /// The version that an object-map entry of transaction `xid` names.
  static ExpectedObject virtual_object(ObjectType type, uint64_t oid, uint64_t xid) {
    return {type, ObjectType::None, Storage::Virtual, oid, xid};
  }
  /// Named through a checkpoint map, and written no later than `newest_xid`.
  static ExpectedObject ephemeral(ObjectType type, uint64_t oid, uint64_t newest_xid) {
    return {type, ObjectType::None, Storage::Ephemeral, oid, newest_xid};
  }
  /// The same pointer, to a node of a tree of kind `tree`: to its root when `is_root`.
  ExpectedObject in_tree(ObjectType tree, bool is_root) const {
    ExpectedObject node = *this;
    node.type = is_root ? ObjectType::TreeRoot : ObjectType::TreeNode;
    node.subtype = tree;
    return node;
  }
};

/// A structure error naming the block, unless its header says what `expected` does.
Result<void> check_object_header(ByteView block, const ExpectedObject& expected, uint64_t address);

/// Its checksum, then its header.
Result<void> verify_object(ByteView block, uint64_t address, const ExpectedObject& expected);

inline Uuid read_uuid(ByteView bytes, size_t offset) { return read_raw<Uuid>(bytes, offset); }

/// The bytes before the first zero byte as text, with U+FFFD for what is not UTF-8.
std::string fixed_name_to_string(ByteView field);

/// The checksum of everything behind the stored one; 0 for a length that is not a multiple of 4.
uint64_t fletcher64(ByteView block);

Result<void> verify_object_checksum(ByteView block, uint64_t block_number);

/// The blocks of a container. Cheap to copy, and safe to read from several threads.
struct BlockDevice {
  SharedSource source;
  uint32_t block_size = 0;

  /// Saturates, so that an absurd address fails as out of bounds.
  uint64_t offset_of(uint64_t address) const;

  Result<Bytes> read(uint64_t address, uint64_t count = 1) const;
  /// One block, read past the source's cache (see `BlockSource::read_passing`).
  Result<Bytes> read_passing(uint64_t address) const;
  /// Checks the checksum and that the block holds what the pointer to it says.
  Result<Bytes> read_object(uint64_t address, const ExpectedObject& expected) const;
};

}  // namespace brackwen
