#pragma once

#include <string>

#include "support/image_builder/bytes.h"

namespace brackwen::test {

/// Partitions follow one another from this byte of the disk on, each padded to a multiple of 4096 bytes.
constexpr uint64_t kFirstPartitionOffset = 32768;

struct GptPartition {
  Bytes content = {};  ///< Empty for an unused slot.
  std::u16string name = u"disk image";
  std::string type_guid = "7C3457EF-0000-11AA-AA11-00306543ECAC";
};

struct MbrPartition {
  Bytes content = {};  ///< Empty for an unused slot.
  uint8_t type = 0xAF;
};

/// A disk with a protective MBR and both copies of the table, checksums included.
Bytes gpt_disk(const std::vector<GptPartition>& partitions, uint32_t sector_size = 512);
Bytes mbr_disk(const std::vector<MbrPartition>& partitions);

inline Bytes wrap_in_gpt(const Bytes& container, uint32_t sector_size = 512) {
  return gpt_disk({{.content = container}}, sector_size);
}

inline Bytes wrap_in_mbr(const Bytes& container) { return mbr_disk({{.content = container}}); }

}  // namespace brackwen::test
