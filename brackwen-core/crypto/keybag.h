#pragma once

#include <vector>

#include "brackwen-core/object.h"

namespace brackwen {

/// In the container's keybag: a volume's wrapped key.
constexpr uint16_t kVolumeKeyTag = 2;

/// In the container's keybag: where a volume's keybag lies. In a volume's: a wrapped key encryption key.
constexpr uint16_t kUnlockRecordsTag = 3;

struct KeybagEntry {
  Bytes data;
  Uuid uuid{};
  uint16_t tag = 0;
};

using Keybag = std::vector<KeybagEntry>;

/// Deciphers a keybag with its owner's UUID and reads the entries that fit into it.
Result<Keybag> decrypt_keybag(const Uuid& uuid, uint64_t first_block, uint32_t block_size, Bytes bytes);

ApfsError volume_keybag_missing_error(const Keybag& container_keybag);

}  // namespace brackwen
