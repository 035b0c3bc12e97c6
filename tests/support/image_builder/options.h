#pragma once

#include <optional>
#include <string>

#include "support/image_builder/bytes.h"

// The choices that a test can make, meant for designated initialisers: {.role = 64, .sealed = true}.
namespace brackwen::test {

/// 2021-03-04T05:06:07 UTC, in nanoseconds: every time that a test does not set.
constexpr uint64_t kDefaultTime = 1'614'834'367'000'000'000;

struct ContainerOptions {
  uint32_t block_size = 4096;
  uint64_t free_blocks = 4;
  std::optional<Uuid> uuid = std::nullopt;
  size_t object_map_records_per_node = 0;  ///< Zero fills the nodes.
  size_t ring_start = 0;                   ///< Checkpoints start this many blocks into their ring, and wrap around.
  bool stale_block_zero = false;           ///< Block 0 copies the oldest checkpoint, as after an unclean unmount.
  bool whole_block_keybags = false;        ///< Keybags are encrypted as one unit; macOS does it by sector.
};

enum class NameRules : uint8_t {
  kCaseInsensitive,       ///< Hashed directory keys.
  kCaseSensitive,         ///< Hashed directory keys.
  kCaseSensitiveOrdered,  ///< Directory keys without a hash, in name order.
};

enum class SnapshotForm : uint8_t {
  kPhysical,  ///< The snapshot tree and superblocks are named by address, as macOS writes them.
  kVirtual,   ///< They are found through the volume's object map.
};

struct VolumeOptions {
  uint16_t role = 0;
  NameRules names = NameRules::kCaseInsensitive;
  bool sealed = false;  ///< Sets the flag alone: see `VolumeBuilder::drop_extents`.
  SnapshotForm snapshot_form = SnapshotForm::kPhysical;
  size_t records_per_node = 0;  ///< For all the volume's trees, its object map included. Zero fills the nodes.
  uint64_t quota_blocks = 0;
  uint64_t reserve_blocks = 0;
  uint64_t modified = kDefaultTime;
  std::string formatted_by = "brackwen image builder";
  std::optional<Uuid> uuid = std::nullopt;
};

/// What an encrypted extent's record holds as its crypto id.
enum class CryptoId : uint8_t {
  kAddress,  ///< Its block address, as when freshly written.
  kMoved,    ///< Another address, as when the data was moved without being encrypted again.
  kZero,     ///< Nothing: the tweak is its block address.
};

struct EncryptionOptions {
  std::string hint = {};
  uint32_t iterations = 10;
  size_t key_size = 32;  ///< 32 for AES-128, 64 for AES-256, or 16 for a key whose tweak half is derived.
  CryptoId crypto_id = CryptoId::kAddress;
  std::vector<std::string> other_passphrases = {};  ///< Of other users, listed first in the keybag.
};

/// What becomes of blocks that hold only zeros.
enum class ZeroBlocks : uint8_t {
  kWritten,
  kHoles,  ///< Extents at block 0.
  kGaps,   ///< No extent at all.
};

struct StreamOptions {
  uint64_t extent_blocks = 0;  ///< Cuts the data into extents of this many blocks that do not touch on disk.
  ZeroBlocks zero_blocks = ZeroBlocks::kWritten;
  bool own_stream_id = false;  ///< A file's private id differs from its inode number, as a clone's does.
};

/// Fields left out keep their values.
struct InodeFields {
  std::optional<uint16_t> permissions = std::nullopt;
  std::optional<uint32_t> uid = std::nullopt;
  std::optional<uint32_t> gid = std::nullopt;
  std::optional<uint64_t> created = std::nullopt;
  std::optional<uint64_t> modified = std::nullopt;
  std::optional<uint64_t> changed = std::nullopt;
  std::optional<uint64_t> accessed = std::nullopt;
  std::optional<uint32_t> bsd_flags = std::nullopt;
  std::optional<uint64_t> uncompressed_size = std::nullopt;
  std::optional<bool> sparse = std::nullopt;  ///< By default, whether the data has holes or gaps.
};

struct SnapshotOptions {
  uint64_t created = kDefaultTime;
  uint64_t changed = kDefaultTime;
  uint32_t flags = 0;
};

/// The values are the type bits of a mode.
enum class FileType : uint16_t {
  kFifo = 0x1000,
  kCharacterDevice = 0x2000,
  kFolder = 0x4000,
  kBlockDevice = 0x6000,
  kRegular = 0x8000,
  kSymlink = 0xA000,
  kSocket = 0xC000,
};

}  // namespace brackwen::test
