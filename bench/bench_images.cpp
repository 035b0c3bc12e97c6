/*
 * Builds the benchmark's input files in one folder, skipping those already there, and returns
 * their paths. Each image is built under a temporary name, gets its list of metadata blocks beside
 * it, and is renamed last, so its final name is the sign that all of it is done. A second call
 * with the same folder therefore only collects the paths.
 */
#include "bench/bench_images.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "support/image_builder/image_builder.h"

namespace brackwen::bench {
namespace {

namespace fs = std::filesystem;
using test::Content;
using test::ImageBuilder;

void report(std::string_view what) { std::fprintf(stderr, "making %.*s\n", int(what.size()), what.data()); }

void save_metadata_list(const fs::path& image, const test::ImageLayout& layout) {
  std::ofstream list(BenchImages::metadata_list(image), std::ios::binary);
  for (const uint64_t block : layout.metadata_blocks) list.write(reinterpret_cast<const char*>(&block), sizeof block);
}

// Records are built in a temporary name, so that an interrupted run leaves no image that looks complete.
void build(const ImageBuilder& builder, const fs::path& image) {
  const fs::path partial = image.string() + ".making";
  const test::ImageLayout layout = builder.build_to_file(partial);
  // The list goes out before the rename because the makers test for the image alone: once it has
  // its final name, nothing would write the list again.
  save_metadata_list(image, layout);
  fs::rename(partial, image);
}

void make_many_files(const fs::path& image, size_t tree_files, size_t wide_files) {
  if (fs::exists(image)) return;
  report(image.filename().string());
  ImageBuilder builder;
  test::VolumeBuilder& volume = builder.volume("Bench");
  constexpr size_t kFolders = 20, kFilesPerFolder = 1000;
  for (size_t n = 0; n < tree_files; ++n) {
    // File 123,456 falls in folder 123 and becomes /tree/d06/d03/file-123456.txt, so no folder of
    // the tree holds more than 1,000 files.
    const size_t folder = n / kFilesPerFolder;
    volume.file(fmt::format("/tree/d{:02}/d{:02}/file-{:06}.txt", folder / kFolders, folder % kFolders, n), "x");
  }
  for (size_t n = 0; n < wide_files; ++n) volume.file(fmt::format("/wide/entry-{:06}.dat", n), "y");
  for (size_t n = 0; n < kFewFiles; ++n) volume.file(fmt::format("/few/entry-{:06}.dat", n), "y");
  build(builder, image);
}

void make_data(const fs::path& image) {
  if (fs::exists(image)) return;
  report(image.filename().string());
  ImageBuilder builder;
  test::VolumeBuilder& data = builder.volume("Data");
  data.file("/big.bin", Content::noise(kBigFileSize));
  data.compressed_file("/compressed.bin", Content::prose(kCompressedFileSize), test::Compression::kLzvnFork);
  for (size_t n = 0; n < kSmallFiles; ++n) {
    data.file(fmt::format("/small/file-{:05}.bin", n), Content::noise(kSmallFileSize, n + 1));
  }
  // Being added second makes this volume index 1, the one that open_image unlocks with the same
  // passphrase.
  builder.volume("Secret").encrypt(std::string(kPassphrase)).file("/big.bin", Content::noise(kBigFileSize));
  build(builder, image);
}

void make_plain_file(const fs::path& path) {
  if (fs::exists(path)) return;
  report(path.filename().string());
  const Content content = Content::noise(kBigFileSize);
  const fs::path partial = path.string() + ".making";
  std::ofstream file(partial, std::ios::binary);
  std::vector<uint8_t> buffer(1 << 20);
  // Whole buffers are written each round, which fits because 1 GiB is exactly 1,024 of them;
  // another size would have to stay a multiple of 1 MiB.
  for (uint64_t offset = 0; offset < content.size(); offset += buffer.size()) {
    content.read(offset, buffer);
    file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  }
  file.close();
  fs::rename(partial, path);
}

}  // namespace

fs::path BenchImages::metadata_list(const fs::path& image) { return image.string() + ".metadata"; }

BenchImages prepare_images(const fs::path& folder) {
  fs::create_directories(folder);
  // The values follow the order of the fields in BenchImages, so both must change together.
  const BenchImages images{folder / "many-files.img", folder / "tenth-of-files.img",
                           folder / "four-times-the-files.img", folder / "data.img", folder / "plain.bin"};
  make_many_files(images.many_files, 400'000, 100'000);
  make_many_files(images.tenth_of_files, 40'000, 10'000);
  make_many_files(images.four_times_the_files, 1'600'000, 400'000);
  make_data(images.data);
  make_plain_file(images.plain_file);
  return images;
}

}  // namespace brackwen::bench
