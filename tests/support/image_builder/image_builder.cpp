/*
 * Collects volumes and has `write_container` lay them out, in memory or straight into a file.
 * `checkpoint` copies the present volumes, and `checkpoints` lists those copies followed by the
 * present state. Both builds end by growing the result to its full size, as zero blocks never
 * reach the sink.
 */
#include "support/image_builder/image_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "support/image_builder/container_writer.h"

namespace brackwen::test {

ImageBuilder::ImageBuilder(const ContainerOptions& options) : options_(options) {
  if (!std::has_single_bit(options.block_size) || options.block_size < 4096 || options.block_size > 65536) {
    throw std::invalid_argument("a block size is a power of two from 4096 to 65536");
  }
}

VolumeBuilder& ImageBuilder::volume(std::string name, VolumeOptions options) {
  if (volumes_.size() == disk::kMaxVolumes) throw std::length_error("too many volumes");
  // A default UUID depends only on the volume's position, which keeps builds repeatable.
  const Uuid uuid = options.uuid.value_or(uuid_from_label(fmt::format("volume {}", volumes_.size())));
  // A deque keeps references to its elements valid as it grows at the end.
  return volumes_.emplace_back(std::move(name), std::move(options), uuid);
}

ImageBuilder& ImageBuilder::checkpoint() {
  // References handed out by `volume` go on naming the present volumes, not these copies.
  older_checkpoints_.push_back(volumes_);
  return *this;
}

Image ImageBuilder::build() const {
  Image image;
  image.layout = disk::write_container(options_, checkpoints(), [&](uint64_t offset, std::span<const uint8_t> bytes) {
    // Blocks do not arrive in order: superblocks come last at low addresses, so the size must
    // never shrink.
    image.bytes.resize(std::max<uint64_t>(image.bytes.size(), offset + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), image.bytes.data() + offset);
  });
  image.bytes.resize(image.layout.block_count * image.layout.block_size);
  return image;
}

ImageLayout ImageBuilder::build_to_file(const std::filesystem::path& path) const {
  std::ofstream file(path, std::ios::binary);
  ImageLayout layout =
      disk::write_container(options_, checkpoints(), [&](uint64_t offset, std::span<const uint8_t> bytes) {
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      });
  // A failed open or an earlier failed write also shows here. The flush has to come before the
  // resize, which works on the file itself and not on the stream's buffer.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
  std::filesystem::resize_file(path, layout.block_count * layout.block_size);
  return layout;
}

std::vector<std::vector<const disk::VolumeModel*>> ImageBuilder::checkpoints() const {
  std::vector<std::vector<const disk::VolumeModel*>> states;
  const auto add = [&](const std::deque<VolumeBuilder>& volumes) {
    // The pointers lead into the builder's own volumes and hold only while those stay in place.
    states.emplace_back();
    for (const VolumeBuilder& builder : volumes) states.back().push_back(&builder.model());
  };
  for (const auto& older : older_checkpoints_) add(older);
  add(volumes_);
  return states;
}

}  // namespace brackwen::test
