#pragma once

#include <deque>

#include "support/image_builder/image.h"
#include "support/image_builder/object.h"
#include "support/image_builder/partition_maps.h"
#include "support/image_builder/sparse_bundle.h"
#include "support/image_builder/udif.h"
#include "support/image_builder/volume_builder.h"

namespace brackwen::test {

/// Builds APFS containers for tests, fuzz seeds and benchmarks. The same calls always give the same bytes.
///
///     ImageBuilder builder;
///     builder.volume("Data").file("/a/b.txt", "hello").snapshot("one").remove("/a");
///     Image image = builder.build();
///     save_bytes(path, wrap_in_udif(wrap_in_gpt(image.bytes)));
///
/// What only a writing driver needs is left out: allocation bitmaps, the reaper and extent reference counts.
class ImageBuilder {
 public:
  explicit ImageBuilder(const ContainerOptions& options = {});

  /// Adds a volume. The reference lasts as long as the builder.
  VolumeBuilder& volume(std::string name, VolumeOptions options = {});

  /// Keeps the present state as an older checkpoint. The state at the time of building is always the newest.
  ImageBuilder& checkpoint();

  Image build() const;

  /// Writes straight to a file; file data passes through a small buffer whatever its size.
  ImageLayout build_to_file(const std::filesystem::path& path) const;

 private:
  std::vector<std::vector<const disk::VolumeModel*>> checkpoints() const;

  ContainerOptions options_;
  std::deque<VolumeBuilder> volumes_;
  std::vector<std::deque<VolumeBuilder>> older_checkpoints_;
};

}  // namespace brackwen::test
