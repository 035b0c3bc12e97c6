#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Images written by macOS, in the folder that BRACKWEN_SAMPLE_IMAGES names. They are not part of this repository.

namespace brackwen::test {

struct SampleFile {
  uint64_t size = 0;
  std::string sha256;

  bool operator==(const SampleFile&) const = default;
};

/// By volume path.
using SampleFiles = std::map<std::string, SampleFile>;

struct SampleSnapshot {
  std::string name;
  uint64_t xid = 0;
  SampleFiles files;
};

struct SampleImage {
  std::filesystem::path path;
  std::string volume;
  std::string formatted_by;
  uint64_t latest_xid = 0;
  std::string disk_sha256;
  std::optional<std::string> passphrase;
  SampleFiles files;
  std::vector<SampleSnapshot> snapshots;  ///< Newest first.
};

/// Empty when the variable is not set.
std::filesystem::path sample_folder();

/// Every readable image, with its expected answers.
std::vector<SampleImage> sample_images();

/// The regular files below a host folder, to compare with an image's.
SampleFiles files_below(const std::filesystem::path& folder);

}  // namespace brackwen::test

#define SKIP_WITHOUT_SAMPLE_IMAGES() \
  if (::brackwen::test::sample_folder().empty()) GTEST_SKIP() << "BRACKWEN_SAMPLE_IMAGES is not set"
