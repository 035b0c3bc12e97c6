#pragma once

#include <memory>

#include "brackwen-core/container/container.h"
#include "support/image_builder/image_builder.h"
#include "support/memory_source.h"
#include "support/results.h"

// Containers made by the image builder, opened from memory.

namespace brackwen::test {

inline std::shared_ptr<MemorySource> memory_source(Bytes bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}

inline std::shared_ptr<Container> open_container(Bytes bytes) {
  return must(Container::open(memory_source(std::move(bytes))));
}

inline std::shared_ptr<Container> open_container(const ImageBuilder& builder) {
  return open_container(builder.build().bytes);
}

/// Volume 0 of a container with one volume that `describe` fills.
template <class Describe>
Volume volume_with(Describe describe, VolumeOptions options = {}) {
  ImageBuilder builder;
  describe(builder.volume("Data", std::move(options)));
  return must(open_container(builder)->open_volume(0));
}

inline std::string text_of(const Bytes& bytes) { return std::string(chars_of(bytes)); }

}  // namespace brackwen::test
