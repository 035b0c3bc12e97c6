#include "brackwen-block/gpt.h"
#include "fuzz/block/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const brackwen::fuzz::MemoryFile disk(data, size);
  const auto map = brackwen::scan_partitions(disk);
  if (map) {
    for (const auto& partition : map->partitions) {
      // The scan promises that no partition reaches past the disk.
      if (partition.offset_bytes < size && partition.size_bytes > size - partition.offset_bytes) __builtin_trap();
      if (partition.offset_bytes >= size && partition.size_bytes != 0) __builtin_trap();
    }
  }
  return 0;
}
