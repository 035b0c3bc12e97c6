// Writes a starting corpus for every fuzzer into the folder given, one subfolder per fuzzer, from the image builder.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "support/image_builder/image_builder.h"

namespace {

using namespace brackwen::test;
namespace fs = std::filesystem;

void save(const fs::path& folder, const std::string& name, std::span<const uint8_t> bytes) {
  fs::create_directories(folder);
  save_bytes(folder / name, bytes);
}

Bytes small_container() {
  ImageBuilder builder;
  builder.volume("Data").file("/a.txt", "hello");
  return builder.build().bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  const fs::path out(argv[1]);
  const Bytes container = small_container();
  // A partition scan reads only the start of each partition, so the seeds stay small.
  const Bytes head(container.begin(), container.begin() + 4096);

  save(out / "partition_map_fuzzer", "gpt",
       gpt_disk({{.content = head}, {.content = Bytes(4096, 1), .type_guid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"}}));
  save(out / "partition_map_fuzzer", "gpt-4k", wrap_in_gpt(head, 4096));
  save(out / "partition_map_fuzzer", "mbr", wrap_in_mbr(head));
  save(out / "partition_map_fuzzer", "bare", head);

  const Bytes disk = wrap_in_gpt(head);
  save(out / "udif_fuzzer", "zlib", wrap_in_udif(disk));
  save(out / "udif_fuzzer", "mixed", wrap_in_udif(disk, {.chunk_types = {kUdifRaw, kUdifZlib}, .chunk_sectors = 8}));

  for (const auto& [name, form] :
       {std::pair{"xml", PlistForm::kXml}, {"binary", PlistForm::kBinary}, {"text", PlistForm::kText}}) {
    const fs::path bundle = out / "tmp-bundle";
    write_sparse_bundle(bundle, disk, {.plist = form});
    std::ifstream info(bundle / "Info.plist", std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    save(out / "plist_fuzzer", name, bytes);
    fs::remove_all(bundle);
  }

  for (const auto type :
       {Compression::kZlibInline, Compression::kZlibFork, Compression::kLzvnInline, Compression::kLzvnFork,
        Compression::kRawInline, Compression::kLzfseInline, Compression::kLzfseFork}) {
    const Bytes content = bytes_of(std::string(3000, 'a') + "brackwen" + std::string(3000, 'b'));
    const CompressedFile file = compress(content, type);
    Bytes seed(4);
    poke(seed, 0, 4, file.decmpfs.size());
    seed.insert(seed.end(), file.decmpfs.begin(), file.decmpfs.end());
    if (file.resource_fork) seed.insert(seed.end(), file.resource_fork->begin(), file.resource_fork->end());
    save(out / "compression_fuzzer", fmt::format("type-{}", static_cast<int>(type)), seed);
  }

  save(out / "container_fuzzer", "plain", container);
  ImageBuilder rich;
  rich.volume("Data")
      .file("/a/b.txt", "hello")
      .compressed_file("/a/c.bin", bytes_of(std::string(10000, 'c')), Compression::kLzvnFork)
      .symlink("/a/link", "b.txt")
      .hard_link("/a/d.txt", "/a/b.txt")
      .snapshot("one")
      .remove("/a/c.bin");
  rich.volume("Secret").encrypt("fuzz").file("/s.txt", "secret");
  const Image built = rich.build();
  save(out / "container_fuzzer", "rich", built.bytes);
  // A keybag of two entries, in plain text, and a DER blob.
  Packer keybag;
  keybag.at(32).u16(2).u16(2).u32(2 * 48).at(48);
  for (const int tag : {2, 3})
    keybag.raw(Bytes(16, 0xAB)).u16(tag).u16(20).at(keybag.size() + 4).raw(Bytes(20, 7)).align(16);
  save(out / "keybag_fuzzer", "keybag", keybag.at(4096).take());
  save(out / "keybag_fuzzer", "der", Bytes{0x30, 0x0A, 0x80, 0x02, 0x01, 0x02, 0xA3, 0x04, 0x81, 0x02, 0x03, 0x04});
  return 0;
}
