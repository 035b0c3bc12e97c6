/*
 * Moves file data with plain system calls, SHA-256, a loopback socket or a single decoding call,
 * and returns the seconds taken, which a command's time is divided by. The timing functions read
 * now() before and after the work and throw on failure, so that in_child can hand the message to
 * its parent. They share no state. Dropping a file from the page cache is a separate step that has
 * to come before the timed one, since that cache outlives the process.
 */
#include "bench/baselines.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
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
  // The clock starts once the list is loaded and the image is open, so only the reads and the
  // optional sums count.
  const double start = now();
  uint64_t sums = 0;
  for (const uint64_t block : blocks) {
    // The list holds block numbers, not byte offsets: block 3 is read at byte 12,288.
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

// Both counters only grow: their difference is the number of slots waiting for the writer, and
// each modulo 4 picks a slot. With filled at 6 and emptied at 3, slots 3, 0 and 1 wait and slot 2
// is next for the reader. The counters, lengths and read_all are guarded by the mutex; the bytes
// are not, because a slot belongs to one side at a time.
double copy_loop(const fs::path& from, const fs::path& to, uint64_t writeback_stride) {
  // Four 1 MiB buffers: this thread reads into one while a second writes the ones filled before, as our copies do.
  constexpr size_t kBuffers = 4;
  std::vector<std::vector<uint8_t>> buffers(kBuffers, std::vector<uint8_t>(kBuffer));
  std::array<size_t, kBuffers> lengths{};
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t filled = 0;
  uint64_t emptied = 0;
  bool read_all = false;
  // A failed write only sets this flag and the writer goes on emptying slots, so the reader is not
  // left waiting for a free one. It is checked after the join.
  std::atomic<bool> short_write = false;

  const double start = now();
  const int in = open_or_throw(from, O_RDONLY);
  const int out = open_or_throw(to, O_WRONLY | O_CREAT | O_TRUNC);
  std::thread writer([&] {
    uint64_t written = 0;
    uint64_t writeback_started = 0;
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return emptied < filled || read_all; });
      // Equal counters after the wait mean the end of the input, so slots queued before read_all
      // was set are still written.
      if (emptied == filled) return;
      const std::vector<uint8_t>& buffer = buffers[emptied % kBuffers];
      const size_t length = lengths[emptied % kBuffers];
      // The write runs unlocked so that the reader can fill other slots meanwhile; this slot stays
      // the writer's until emptied grows.
      lock.unlock();
      if (::write(out, buffer.data(), length) != ssize_t(length)) short_write = true;
      written += length;
      // With a stride of 8 MiB and full buffers this holds after every eighth write. The length 0
      // below means up to the end of the file.
      if (writeback_stride != 0 && written - writeback_started >= writeback_stride) {
        ::sync_file_range(out, off_t(writeback_started), 0, SYNC_FILE_RANGE_WRITE);
        writeback_started = written;
      }
      lock.lock();
      ++emptied;
      changed.notify_all();
    }
  });
  while (true) {
    std::vector<uint8_t>* buffer = nullptr;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return filled - emptied < kBuffers; });
      // Only this thread advances filled, so the slot stays the right one after the lock is
      // released for the read.
      buffer = &buffers[filled % kBuffers];
    }
    const ssize_t count = ::read(in, buffer->data(), buffer->size());
    const std::lock_guard lock(mutex);
    if (count > 0) {
      lengths[filled++ % kBuffers] = size_t(count);
    } else {
      read_all = true;
    }
    // The end of the input must wake the writer too, or it would sleep on an empty queue and the
    // join would never return.
    changed.notify_all();
    if (count <= 0) break;
  }
  writer.join();
  ::fsync(out);
  ::close(out);
  ::close(in);
  if (short_write) throw std::runtime_error("short write");
  return now() - start;
}

void drop_from_cache(const fs::path& path) {
  const int in = open_or_throw(path, O_RDONLY);
  // The call returns its error number instead of setting errno, and a length of 0 covers the whole
  // file.
  const int refused = ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
  ::close(in);
  // A side that kept its input in memory would be measured against one that read the disk.
  if (refused != 0) throw std::runtime_error("cannot drop " + path.string() + " from the page cache");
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
  // Grouping bounds the open descriptors to 128. For 10,000 files there are 78 full groups and a
  // last one of 16.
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
      // The atomic counter gives each index to one thread only, so the descriptors need no lock.
      for (size_t i = next++; i < descriptors.size(); i = next++) ::fsync(descriptors[i]);
    };
    {
      // The calling thread flushes too, so a full group starts 15 threads. Leaving this block
      // joins them, which must happen before the descriptors are closed.
      std::vector<std::jthread> threads;
      while (threads.size() + 1 < std::min(descriptors.size(), kThreads)) threads.emplace_back(flush);
      flush();
    }
    for (size_t i = 0; i < descriptors.size(); ++i) {
      ::close(descriptors[i]);
      // Index i counts within the group: index 5 of the second group is file-133.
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
  // The receive loop ends alike on an error and on a count of zero, so only the total tells a
  // whole transfer from a broken one.
  if (received != fs::file_size(path)) throw std::runtime_error("the loopback copy was short");
  return seconds;
}

}  // namespace brackwen::bench
