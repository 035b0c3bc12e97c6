// Writes a starting corpus for every fuzzer into the folder given, one subfolder per fuzzer, from the image builder.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
  return 0;
}
