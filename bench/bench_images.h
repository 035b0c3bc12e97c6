#pragma once

#include <filesystem>

// The images that the benchmark reads, made by the test image builder. Building the large ones takes minutes, so they
// are kept in the benchmark's folder and made again only when missing.

namespace brackwen::bench {

constexpr uint64_t kBigFileSize = uint64_t{1} << 30;
constexpr uint64_t kCompressedFileSize = uint64_t{64} << 20;
constexpr size_t kSmallFiles = 10'000;
constexpr uint64_t kSmallFileSize = 4096;
constexpr std::string_view kPassphrase = "bench";
constexpr size_t kFewFiles = 50;

struct BenchImages {
  /// 400,000 files in "/tree" (1,000 a folder), 100,000 in "/wide" and `kFewFiles` in "/few", each holding one byte.
  std::filesystem::path many_files;
  std::filesystem::path tenth_of_files;        ///< The same shape with a tenth of the files in the tree and "/wide".
  std::filesystem::path four_times_the_files;  ///< The same with four times the files there.
  std::filesystem::path data;  ///< Volume 0: "/big.bin", "/compressed.bin", "/small/"; volume 1, encrypted: "/big.bin".
  std::filesystem::path plain_file;  ///< A host file with the bytes of "/big.bin".

  /// Addresses of the metadata blocks of an image, as little-endian 64-bit numbers, in a file beside it.
  static std::filesystem::path metadata_list(const std::filesystem::path& image);
};

/// Makes what is missing in `folder`.
BenchImages prepare_images(const std::filesystem::path& folder);

}  // namespace brackwen::bench
