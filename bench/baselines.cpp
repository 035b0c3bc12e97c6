#include "bench/baselines.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/bench_images.h"
#include "bench/child.h"
#include "brackwen-base/sha256.h"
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

double hash_metadata_blocks(const fs::path& image) {
  std::ifstream list_file(BenchImages::metadata_list(image), std::ios::binary);
  std::vector<uint64_t> blocks;
  for (uint64_t block = 0; list_file.read(reinterpret_cast<char*>(&block), sizeof block);) blocks.push_back(block);
  const int descriptor = open_or_throw(image, O_RDONLY);
  std::vector<uint8_t> buffer(4096);
  const double start = now();
  Sha256 digest;
  for (const uint64_t block : blocks) {
    if (::pread(descriptor, buffer.data(), buffer.size(), off_t(block * buffer.size())) != ssize_t(buffer.size())) {
      throw std::runtime_error("short read of a metadata block");
    }
    digest.update(buffer);
  }
  (void)digest.finish();
  const double seconds = now() - start;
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
  fs::create_directories(folder);
  const std::vector<uint8_t> content(size, 0x5A);
  const double start = now();
  for (size_t n = 0; n < count; ++n) {
    const fs::path target = folder / ("file-" + std::to_string(n));
    const fs::path partial = target.string() + ".part";
    const int out = open_or_throw(partial, O_WRONLY | O_CREAT | O_TRUNC);
    if (::write(out, content.data(), content.size()) != ssize_t(content.size()))
      throw std::runtime_error("short write");
    ::fsync(out);
    ::close(out);
    fs::rename(partial, target);
  }
  return now() - start;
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
