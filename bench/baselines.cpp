#include "bench/baselines.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/bench_images.h"
#include "bench/child.h"
#include "brackwen-base/sha256.h"
#include "brackwen-core/container/raw_source.h"
#include "brackwen-core/object.h"
#include "brackwen-platform/socket.h"

namespace brackwen::bench {
namespace {

namespace fs = std::filesystem;
constexpr size_t kBuffer = 1 << 20;

// The plain loops use the system's calls straight: they are what our layers are measured against.

int open_or_throw(const fs::path& path, int flags, mode_t mode = 0644) {
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (descriptor < 0) throw std::runtime_error("cannot open " + path.string());
  return descriptor;
}

}  // namespace

double read_metadata_blocks(const fs::path& image, bool checksums) {
  std::ifstream list_file(BenchImages::metadata_list(image), std::ios::binary);
  std::vector<uint64_t> blocks;
  for (uint64_t block = 0; list_file.read(reinterpret_cast<char*>(&block), sizeof block);) blocks.push_back(block);
  const int descriptor = open_or_throw(image, O_RDONLY);
  std::vector<uint8_t> buffer(4096);
  const double start = now();
  uint64_t sums = 0;
  for (const uint64_t block : blocks) {
    if (::pread(descriptor, buffer.data(), buffer.size(), off_t(block * buffer.size())) != ssize_t(buffer.size())) {
      throw std::runtime_error("short read of a metadata block");
    }
    if (checksums) sums += fletcher64(buffer);
  }
  const double seconds = now() - start;
  if (checksums && sums == 1) std::fputc(' ', stderr);  // keeps the sums from being left out
  ::close(descriptor);
  return seconds;
}

double copy_loop(const fs::path& from, const fs::path& to, uint64_t writeback_stride) {
  std::vector<uint8_t> buffer(kBuffer);
  const double start = now();
  const int in = open_or_throw(from, O_RDONLY);
  const int out = open_or_throw(to, O_WRONLY | O_CREAT | O_TRUNC);
  uint64_t written = 0;
  uint64_t writeback_started = 0;
  for (ssize_t count; (count = ::read(in, buffer.data(), buffer.size())) > 0;) {
    if (::write(out, buffer.data(), size_t(count)) != count) throw std::runtime_error("short write");
    written += uint64_t(count);
    if (writeback_stride != 0 && written - writeback_started >= writeback_stride) {
      ::sync_file_range(out, off_t(writeback_started), 0, SYNC_FILE_RANGE_WRITE);
      writeback_started = written;
    }
  }
  ::fsync(out);
  ::close(out);
  ::close(in);
  return now() - start;
}

double hash_file(const fs::path& path) {
  std::vector<uint8_t> buffer(kBuffer);
  const double start = now();
  const int in = open_or_throw(path, O_RDONLY);
  Sha256 digest;
  for (ssize_t count; (count = ::read(in, buffer.data(), buffer.size())) > 0;) {
    digest.update({buffer.data(), size_t(count)});
  }
  (void)digest.finish();
  ::close(in);
  return now() - start;
}

double write_small_files(const fs::path& folder, size_t count, uint64_t size) {
  constexpr size_t kGroup = 128, kThreads = 16;
  fs::create_directories(folder);
  const std::vector<uint8_t> content(size, 0x5A);
  const double start = now();
  for (size_t first = 0; first < count; first += kGroup) {
    std::vector<int> descriptors;
    for (size_t n = first; n < std::min(count, first + kGroup); ++n) {
      const int out = open_or_throw(folder / ("file-" + std::to_string(n) + ".part"), O_WRONLY | O_CREAT | O_TRUNC);
      if (::write(out, content.data(), content.size()) != ssize_t(content.size()))
        throw std::runtime_error("short write");
      descriptors.push_back(out);
    }
    std::atomic<size_t> next = 0;
    const auto flush = [&] {
      for (size_t i = next++; i < descriptors.size(); i = next++) ::fsync(descriptors[i]);
    };
    {
      std::vector<std::jthread> threads;
      while (threads.size() + 1 < std::min(descriptors.size(), kThreads)) threads.emplace_back(flush);
      flush();
    }
    for (size_t i = 0; i < descriptors.size(); ++i) {
      ::close(descriptors[i]);
      const fs::path target = folder / ("file-" + std::to_string(first + i));
      fs::rename(target.string() + ".part", target);
    }
  }
  return now() - start;
}

double decode_file(const fs::path& image, const std::string& path, uint64_t size) {
  const RawSource raw = open_container_at_path(image).value();
  const Volume volume = raw.container->open_volume(0).value();
  const double start = now();
  const Bytes content = volume.read_file(path).value();
  const double seconds = now() - start;
  if (content.size() != size) throw std::runtime_error("the decoded file is short");
  return seconds;
}

double send_over_loopback(const fs::path& path) {
  auto listener = Listener::bind_loopback(0, 1);
  if (!listener) throw std::runtime_error("cannot listen");
  const uint16_t port = listener->port().value();
  std::thread sender([&] {
    auto connection = listener->accept();
    if (!connection) return;
    std::vector<uint8_t> buffer(kBuffer);
    const int in = open_or_throw(path, O_RDONLY);
    for (ssize_t count; (count = ::read(in, buffer.data(), buffer.size())) > 0;) {
      if (!connection->send_all({buffer.data(), size_t(count)})) break;
    }
    ::close(in);
  });
  const double start = now();
  auto client = Connection::connect_loopback(port, std::chrono::seconds(5));
  if (!client) throw std::runtime_error("cannot connect");
  std::vector<uint8_t> buffer(kBuffer);
  uint64_t received = 0;
  for (;;) {
    const auto count = client->receive(buffer);
    if (!count || *count == 0) break;
    received += *count;
  }
  const double seconds = now() - start;
  sender.join();
  if (received != fs::file_size(path)) throw std::runtime_error("the loopback copy was short");
  return seconds;
}

}  // namespace brackwen::bench
