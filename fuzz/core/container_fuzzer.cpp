#include <cstring>
#include <memory>

#include "brackwen-core/container/container.h"
#include "brackwen-core/object.h"
#include "fuzz/block/memory_file.h"

// The input is a whole container. Every block gets a valid checksum first, so that mutations reach the parsers behind
// the check instead of dying at it. Then everything a user can do to a volume is done, on the live view and on each
// snapshot.

namespace {

using namespace brackwen;

constexpr size_t kBlockSize = 4096;
constexpr std::string_view kPassphrase = "fuzz";

// Only blocks that look like objects: an enciphered node would be destroyed by a checksum written over it.
bool looks_like_object(ByteView block) {
  const uint32_t type = read_u32_le(block, 24);
  const uint32_t kind = type & 0xFFFF, flags = type >> 16;
  return kind >= 1 && kind <= 0x40 && (flags & 0x3FFF) == 0;
}

void repair_checksums(Bytes& image) {
  for (size_t at = 0; at + kBlockSize <= image.size(); at += kBlockSize) {
    const MutableByteView block(image.data() + at, kBlockSize);
    if (!looks_like_object(block)) continue;
    const uint64_t sum = fletcher64(block);
    std::memcpy(block.data(), &sum, sizeof sum);
  }
}

void exercise(const Volume& volume) {
  const auto root = volume.list_dir("/");
  if (root) {
    for (const EntryRecord& entry : *root) {
      (void)volume.entry_details(entry.path);
      if (entry.kind == EntryKind::File) (void)volume.read_file_range(entry.path, 0, 1 << 16);
      if (entry.kind == EntryKind::Directory) (void)volume.list_dir(entry.path);
    }
  }
  (void)volume.search("/", {.query = "a", .limit = 100});
  (void)volume.analyze_space("/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes image(data, data + size);
  repair_checksums(image);
  // The container, declared after the image, goes first.
  const auto container = Container::open(std::make_shared<fuzz::MemoryFile>(image.data(), image.size()));
  if (!container) return 0;

  (void)(*container)->summary();
  for (uint64_t index = 0; index < (*container)->volumes().size(); ++index) {
    (void)(*container)->unlock_volume(index, bytes_of(kPassphrase));
    const auto volume = (*container)->open_volume(index);
    if (!volume) continue;
    exercise(*volume);
    for (const SnapshotInfo& snapshot : volume->list_snapshots().value_or(std::vector<SnapshotInfo>{})) {
      if (const auto view = volume->open_snapshot(snapshot.name)) exercise(*view);
    }
  }
  (void)(*container)->verify_integrity();
  return 0;
}
