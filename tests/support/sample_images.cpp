/*
 * Loads the expected facts of the sample images from one JSON file, and gathers the same facts
 * from a host folder so that the two maps compare with ==.
 */
#include "support/sample_images.h"

#include <nlohmann/json.hpp>

#include "brackwen-platform/environment.h"
#include "support/host_files.h"

namespace brackwen::test {
namespace {

SampleFiles read_files(const nlohmann::json& json) {
  SampleFiles files;
  // Each value is an array, size first and then hash; a shorter one throws.
  for (const auto& [path, facts] : json.items()) files[path] = {facts.at(0), facts.at(1)};
  return files;
}

}  // namespace

std::filesystem::path sample_folder() { return environment_variable("BRACKWEN_SAMPLE_IMAGES").value_or(""); }

// Check sample_folder() first: when it is empty, this looks for expected.json in the working
// directory.
std::vector<SampleImage> sample_images() {
  const auto expected = nlohmann::json::parse(read_text(sample_folder() / "expected.json"));
  std::vector<SampleImage> images;
  for (const auto& [name, facts] : expected.items()) {
    SampleImage& image = images.emplace_back(SampleImage{
        .path = sample_folder() / name,
        .volume = facts.at("volume"),
        .formatted_by = facts.at("formattedBy"),
        .latest_xid = facts.at("latestXid"),
        .disk_sha256 = facts.at("diskSha256"),
        .files = read_files(facts.at("files")),
    });
    // The one optional key; a missing one elsewhere throws.
    if (facts.contains("passphrase")) image.passphrase = facts.at("passphrase");
    for (const auto& snapshot : facts.at("snapshots")) {
      image.snapshots.push_back({snapshot.at("name"), snapshot.at("xid"), read_files(snapshot.at("files"))});
    }
  }
  return images;
}

SampleFiles files_below(const std::filesystem::path& folder) {
  SampleFiles files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // The added slash roots the key at the folder: `folder/a/b.txt` becomes `/a/b.txt`.
    files["/" + entry.path().lexically_relative(folder).string()] = {entry.file_size(), sha256_of_file(entry.path())};
  }
  return files;
}

}  // namespace brackwen::test
