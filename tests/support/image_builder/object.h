#pragma once

#include "support/image_builder/bytes.h"

namespace brackwen::test {

/// Gives an object the Fletcher-64 checksum that fits its present bytes.
void repair_checksum(std::span<uint8_t> block);

namespace disk {

constexpr uint32_t kContainerSuperblock = 1;
constexpr uint32_t kTreeRoot = 2;
constexpr uint32_t kTreeNode = 3;
constexpr uint32_t kSpaceManager = 5;
constexpr uint32_t kObjectMap = 11;
constexpr uint32_t kCheckpointMap = 12;
constexpr uint32_t kVolumeSuperblock = 13;
constexpr uint32_t kFileSystemTree = 14;
constexpr uint32_t kExtentReferenceTree = 15;
constexpr uint32_t kSnapshotTree = 16;

// An object with neither of the first two flags is virtual: an object map knows its address.
constexpr uint32_t kEphemeral = 0x80000000;
constexpr uint32_t kPhysical = 0x40000000;
constexpr uint32_t kEncrypted = 0x10000000;

constexpr size_t kSectorSize = 512;

/// The header that starts every object, its checksum still blank.
Packer object_header(uint64_t oid, uint64_t xid, uint32_t type, uint32_t subtype = 0);

enum class RecordType : uint8_t {
  kSnapshot = 1,
  kInode = 3,
  kAttribute = 4,
  kSiblingLink = 5,
  kStreamId = 6,
  kExtent = 8,
  kDirectoryEntry = 9,
  kSnapshotName = 11,
  kSiblingMap = 12,
};

/// The eight bytes that start every key of a volume's trees.
Packer record_key(uint64_t id, RecordType type);

}  // namespace disk
}  // namespace brackwen::test
