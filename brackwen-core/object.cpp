#include "brackwen-core/object.h"

#include "brackwen-base/checked.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr uint64_t kModulus = 0xFFFFFFFF;
constexpr size_t kWordSize = 4;
constexpr size_t kLanes = 4;
constexpr size_t kStride = kLanes * kWordSize;

// The most bytes that can be summed before a reduction without overflowing 64 bits, with room to spare.
constexpr size_t kRunBytes = 16 * kKiB;

struct FletcherSums {
  uint64_t sum1 = 0;
  uint64_t sum2 = 0;

  // Sums every fourth word in a lane of its own, which the compiler turns into vector instructions. Word j of step s
  // counts kLanes * (steps - s) - j times in sum2, and its lane has counted it steps - s times.
  void add_run(ByteView run) {
    std::array<uint64_t, kLanes> plain{};
    std::array<uint64_t, kLanes> weighted{};
    size_t offset = 0;
    for (; offset + kStride <= run.size(); offset += kStride) {
      const auto words = read_raw<std::array<uint32_t, kLanes>>(run, offset);
      for (size_t lane = 0; lane < kLanes; ++lane) {
        plain[lane] += words[lane];
        weighted[lane] += plain[lane];
      }
    }
    sum2 += sum1 * (offset / kWordSize);
    for (size_t lane = 0; lane < kLanes; ++lane) {
      sum1 += plain[lane];
      sum2 += kLanes * weighted[lane] - lane * plain[lane];
    }
    for (; offset < run.size(); offset += kWordSize) {
      sum1 += read_u32_le(run, offset);
      sum2 += sum1;
    }
    sum1 %= kModulus;
    sum2 %= kModulus;
  }
};

constexpr uint32_t kStorageMask = 0xC000'0000;
constexpr uint32_t kPhysicalFlag = 0x4000'0000;
constexpr uint32_t kEphemeralFlag = 0x8000'0000;

uint32_t storage_flags(Storage storage) {
  switch (storage) {
    case Storage::Virtual: return 0;
    case Storage::Physical: return kPhysicalFlag;
    case Storage::Ephemeral: break;
  }
  return kEphemeralFlag;
}

std::string type_name(uint32_t type) {
  switch (static_cast<ObjectType>(type)) {
    case ObjectType::None: return "no object";
    case ObjectType::ContainerSuperblock: return "a container superblock";
    case ObjectType::TreeRoot: return "a B-tree root";
    case ObjectType::TreeNode: return "a B-tree node";
    case ObjectType::SpaceManager: return "a space manager";
    case ObjectType::ObjectMap: return "an object map";
    case ObjectType::CheckpointMap: return "a checkpoint map";
    case ObjectType::VolumeSuperblock: return "a volume superblock";
    case ObjectType::FileSystemTree: return "a file-system tree";
    case ObjectType::ExtentReferenceTree: return "an extent-reference tree";
    case ObjectType::SnapshotTree: return "a snapshot tree";
  }
  return fmt::format("type {:#x}", type);
}

std::string_view storage_name(uint32_t flags) {
  switch (flags) {
    case 0: return "virtual";
    case kPhysicalFlag: return "physical";
    case kEphemeralFlag: return "ephemeral";
    default: return "of no storage";
  }
}

std::string kind_name(uint32_t type, uint32_t subtype, uint32_t storage) {
  if (subtype == 0) return fmt::format("{} ({})", type_name(type), storage_name(storage));
  return fmt::format("{} of {} ({})", type_name(type), type_name(subtype), storage_name(storage));
}

}  // namespace

Result<void> check_object_header(ByteView block, const ExpectedObject& expected, uint64_t address) {
  if (block.size() < kObjectHeaderSize) return invalid_structure("Metadata block {} shorter than 32 bytes", address);
  const ObjectHeader header = ObjectHeader::read(block);
  const auto type = static_cast<uint32_t>(expected.type);
  const auto subtype = static_cast<uint32_t>(expected.subtype);
  const auto flags = static_cast<uint32_t>(header.type_and_subtype) & kStorageMask;
  const uint32_t storage = storage_flags(expected.storage);
  if (header.type() != type || header.subtype() != subtype || flags != storage) {
    return invalid_structure("Block {} holds {}, not {} (object {})", address,
                             kind_name(header.type(), header.subtype(), flags), kind_name(type, subtype, storage),
                             expected.oid);
  }
  if (header.oid != expected.oid) {
    return invalid_structure("Block {} holds object {}, not object {}: {}", address, header.oid, expected.oid,
                             kind_name(type, subtype, storage));
  }
  if (expected.storage == Storage::Virtual && header.xid != expected.xid) {
    return invalid_structure("Block {} holds object {} of transaction {}, not of {} as its object map says", address,
                             header.oid, header.xid, expected.xid);
  }
  if (header.xid > expected.xid) {
    return invalid_structure("Block {} holds object {} of transaction {}, newer than transaction {}", address,
                             header.oid, header.xid, expected.xid);
  }
  return {};
}

std::string fixed_name_to_string(ByteView field) {
  const std::string_view bytes = chars_of(field);
  return utf8_lossy(bytes.substr(0, bytes.find('\0')));
}

uint64_t fletcher64(ByteView block) {
  if (block.size() % kWordSize != 0) return 0;
  FletcherSums sums;
  for (size_t offset = sizeof(uint64_t); offset < block.size(); offset += kRunBytes) {
    sums.add_run(clamped_slice(block, offset, kRunBytes));
  }
  const uint64_t low = kModulus - (sums.sum1 + sums.sum2) % kModulus;
  const uint64_t high = kModulus - (sums.sum1 + low) % kModulus;
  return high << 32 | low;
}

Result<void> verify_object_checksum(ByteView block, uint64_t block_number) {
  if (block.size() < kObjectHeaderSize)
    return invalid_structure("Metadata block {} shorter than 32 bytes", block_number);
  const uint64_t stored = read_u64_le(block, 0);
  const uint64_t computed = fletcher64(block);
  if (computed != stored) return fail(ApfsError::checksum_mismatch(block_number, computed, stored));
  return {};
}

Result<void> verify_object(ByteView block, uint64_t address, const ExpectedObject& expected) {
  TRY(verify_object_checksum(block, address));
  return check_object_header(block, expected, address);
}

uint64_t BlockDevice::offset_of(uint64_t address) const { return saturating_mul(address, block_size); }

Result<Bytes> BlockDevice::read(uint64_t address, uint64_t count) const {
  return TRY(source->read_vec(offset_of(address), saturating_mul(count, block_size)));
}

Result<Bytes> BlockDevice::read_passing(uint64_t address) const {
  return TRY(source->read_vec_passing(offset_of(address), block_size));
}

Result<Bytes> BlockDevice::read_object(uint64_t address, const ExpectedObject& expected) const {
  Bytes block = TRY(read(address));
  TRY(verify_object(block, address, expected));
  return block;
}

}  // namespace brackwen
