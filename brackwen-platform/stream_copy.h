#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "brackwen-base/sha256.h"
#include "brackwen-platform/atomic_file.h"
#include "brackwen-platform/read_only_file.h"

namespace brackwen {

constexpr size_t kCopyChunkSize = kMiB;

struct CopyOutcome {
  uint64_t bytes_copied = 0;
  std::optional<std::string> sha256;  ///< In hexadecimal, when it was asked for.
};

namespace detail {

/// The buffers of one copy. Hashing is as slow as reading and writing together, so the chunks of a long stream are
/// hashed by a second thread while the first goes on.
class CopyBuffers {
 public:
  CopyBuffers(uint64_t stream_size, bool with_digest);
  ~CopyBuffers();

  /// The next buffer to fill, once the hash is done with it.
  MutableByteView acquire();

  /// Hands the first `length` bytes of the acquired buffer to the hash. They may still be read, but not changed.
  void submit(size_t length);

  std::optional<std::string> finish();

 private:
  static constexpr size_t kRingSize = 4;

  MutableByteView buffer(uint64_t chunk) const;
  void hash_until_finished();
  void join();

  const size_t chunk_size_;
  const size_t buffer_count_;
  const std::unique_ptr<uint8_t[]> memory_;
  std::optional<Sha256> hash_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<size_t, kRingSize> lengths_{};
  uint64_t submitted_ = 0;
  uint64_t hashed_ = 0;
  bool finished_ = false;
  std::thread hasher_;
};

}  // namespace detail

/// Copies exactly `size` bytes into `file`, in constant memory; the caller commits the file. `read(offset, buffer)`
/// must fill the whole buffer or fail, and its error type, which must be able to hold a `HostError`, is the copy's. A
/// copy is cancelled by failing there.
template <class Read, class Error = typename std::invoke_result_t<Read, uint64_t, MutableByteView>::error_type>
Expected<CopyOutcome, Error> copy_stream(uint64_t size, Read read, AtomicFile& file, bool with_digest) {
  detail::CopyBuffers buffers(size, with_digest);
  for (uint64_t offset = 0; offset < size;) {
    const MutableByteView chunk = buffers.acquire().first(std::min<uint64_t>(kCopyChunkSize, size - offset));
    TRY(read(offset, chunk));
    buffers.submit(chunk.size());
    TRY(file.write(chunk));
    offset += chunk.size();
  }
  return CopyOutcome{size, buffers.finish()};
}

/// `copy_stream` of a host file. Fails when the file does not end where it did when it was opened.
HostResult<CopyOutcome> copy_file_content(const ReadOnlyFile& source, AtomicFile& file, bool with_digest);

}  // namespace brackwen
