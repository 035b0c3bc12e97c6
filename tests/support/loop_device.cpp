/*
 * Binds an image to a free loop device with a single configure call, retrying when that fails.
 */
#include "support/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>

namespace brackwen::test {

std::optional<LoopDevice> LoopDevice::attach(const std::filesystem::path& image, uint32_t sector_size) {
  const Descriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  const Descriptor file(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  if (!control.is_open() || !file.is_open()) return std::nullopt;

  loop_config config{};
  config.fd = static_cast<uint32_t>(file.get());
  config.block_size = sector_size;
  // Autoclear drops the binding at the last close, so the descriptor moved into the returned
  // LoopDevice is what keeps the image attached.
  config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;

  // Another test may take the free device first.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string path = fmt::format("/dev/loop{}", ::ioctl(control.get(), LOOP_CTL_GET_FREE));
    Descriptor device(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (::ioctl(device.get(), LOOP_CONFIGURE, &config) == 0) return LoopDevice(path, std::move(device));
  }
  // Ten failures of whatever cause end here, not just lost races.
  return std::nullopt;
}

}  // namespace brackwen::test
