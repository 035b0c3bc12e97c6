#include <algorithm>

#include "brackwen-block/udif.h"
#include "fuzz/block/memory_file.h"

// Opens the input as a .dmg and reads a few stretches of its disk, as the partition scan and the reader would.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto image = brackwen::UdifImage::open(std::make_shared<brackwen::fuzz::MemoryFile>(data, size));
  if (!image) return 0;
  const uint64_t disk_size = (*image)->size();
  for (const uint64_t offset : {uint64_t{0}, disk_size / 2, disk_size > 4096 ? disk_size - 4096 : 0}) {
    (void)(*image)->read_vec(offset, std::min<uint64_t>(disk_size - offset, 64 * 1024));
  }
  return 0;
}
