#include <algorithm>
#include <mutex>

#include "brackwen-core/container/container.h"
#include "brackwen-core/crypto/key_derivation.h"

namespace brackwen {
namespace {

constexpr uint64_t kMaxKeybagBlocks = 64;
constexpr size_t kLocationSize = 16;

}  // namespace

Result<Keybag> Container::read_keybag(const Uuid& owner, int64_t first_block, uint64_t block_count) const {
  if (first_block <= 0 || block_count == 0) return fail(ApfsError::decryption_failed());
  const auto address = static_cast<uint64_t>(first_block);
  return decrypt_keybag(owner, address, device_.block_size,
                        TRY(device_.read(address, std::min(block_count, kMaxKeybagBlocks))));
}

Result<void> Container::unlock_volume(uint64_t index, ByteView passphrase) {
  const VolumeSuperblock* volume = TRY(superblock_at(index));
  if (!volume->is_encrypted()) return {};

  const Keybag container_keybag =
      TRY(read_keybag(nx_superblock_.uuid, nx_superblock_.keylocker_start, nx_superblock_.keylocker_block_count));
  const auto location = std::find_if(container_keybag.begin(), container_keybag.end(), [&](const KeybagEntry& entry) {
    return entry.uuid == volume->uuid && entry.tag == kUnlockRecordsTag && entry.data.size() >= kLocationSize;
  });
  if (location == container_keybag.end()) return fail(volume_keybag_missing_error(container_keybag));

  const Keybag volume_keybag =
      TRY(read_keybag(volume->uuid, read_i64_le(location->data, 0), read_u64_le(location->data, 8)));
  VolumeCryptoKey key = TRY(derive_volume_key(volume->uuid, container_keybag, volume_keybag, passphrase));

  const std::unique_lock lock(key_map_mutex_);
  key_map_.insert_or_assign(volume->uuid, std::move(key));
  return {};
}

}  // namespace brackwen
