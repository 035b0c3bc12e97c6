#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "brackwen-base/checked.h"
#include "brackwen-base/sha256.h"
#include "brackwen-platform/atomic_file.h"
#include "brackwen-platform/named_thread.h"
#include "brackwen-platform/read_only_file.h"

namespace brackwen {

constexpr size_t kCopyChunkSize = kMiB;

struct CopyOutcome {
  uint64_t bytes_copied = 0;
  std::optional<std::string> sha256;  ///< In hexadecimal, when it was asked for.
};

namespace detail {

/// The buffers of one copy. The chunks of a long stream are written by a second thread, and hashed by a third when
/// asked, while the first reads the next ones (deciphering or decoding them): the copy takes as long as its slowest
/// part rather than all of them together.
class CopyBuffers {
 public:
  CopyBuffers(uint64_t stream_size, bool with_digest, AtomicFile& file);
  ~CopyBuffers();

  CopyBuffers(const CopyBuffers&) = delete;
  CopyBuffers& operator=(const CopyBuffers&) = delete;

  /// The next buffer to fill, once the writer and the hash are done with it; none once a write has failed.
  std::optional<MutableByteView> acquire();

  /// Hands the first `length` bytes of the acquired buffer on to be written and hashed. They may still be read, but
  /// not changed.
  void submit(size_t length);

  /// Hands on a hole of `length` bytes, at most `hole_stretch()`, to be skipped and hashed; false once a write has
  /// failed.
  bool skip(uint64_t length);

  /// The longest hole that `skip` takes: a hole is hashed as zeros, and a copy is cancelled between stretches.
  uint64_t hole_stretch() const { return hash_ ? kHashedHoleStretch : kMaxU64; }

  /// Waits until every chunk handed on is written and hashed: the first write that failed, or the digest when it was
  /// asked for. It fails after `acquire` or `skip` did.
  HostResult<std::optional<std::string>> finish();

 private:
  static constexpr size_t kRingSize = 4;
  static constexpr uint64_t kHashedHoleStretch = 256 * kMiB;

  /// One handed on: data in its buffer, or a hole.
  struct Chunk {
    size_t length = 0;
    uint64_t hole = 0;
  };

  /// Writes and hashes one chunk where there is no thread to do it.
  void take_at_once(uint64_t chunk);
  std::optional<HostError> write(uint64_t chunk);
  void hash(uint64_t chunk);

  MutableByteView buffer(uint64_t chunk) const;
  ByteView submitted_chunk(uint64_t chunk) const;
  void write_until_finished();
  void hash_until_finished();
  /// Hands each submitted chunk's number in turn to `take` without the lock, counting it in `taken`, until the copy is
  /// finished or `take` fails; its failure is the copy's.
  template <class Take>
  void take_chunks(uint64_t& taken, Take take);
  /// A thread that cannot be started fails the copy, as a write would.
  void start(NamedThread& thread, const char* name, void (CopyBuffers::*body)());
  void join();

  AtomicFile& file_;
  const size_t chunk_size_;
  const size_t buffer_count_;
  const std::unique_ptr<uint8_t[]> memory_;
  std::optional<Sha256> hash_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Chunk, kRingSize> chunks_{};
  uint64_t submitted_ = 0;
  uint64_t written_ = 0;
  uint64_t hashed_ = 0;
  std::optional<HostError> write_failure_;
  bool finished_ = false;
  NamedThread writer_;
  NamedThread hasher_;
};

}  // namespace detail

/// Copies exactly `size` bytes into `file`, in constant memory; the caller commits the file. Only the stretches in
/// `data` (sorted, apart) are read; the rest of the stream is written as holes, and hashed as the zeros it reads as.
/// `read(offset, buffer)` must fill the whole buffer or fail, and its error type, which must be able to hold a
/// `HostError`, is the copy's. A copy is cancelled by failing there; it is also called with an empty buffer before each
/// stretch of a hole, so that a long one can be cancelled too.
template <class Read, class Error = typename std::invoke_result_t<Read, uint64_t, MutableByteView>::error_type>
Expected<CopyOutcome, Error> copy_stream(uint64_t size, Read read, AtomicFile& file, bool with_digest,
                                         std::span<const DataRange> data) {
  detail::CopyBuffers buffers(size, with_digest, file);
  uint64_t offset = 0;
  // The end of the stream comes as an empty stretch of data after the last one.
  for (size_t i = 0; i <= data.size(); ++i) {
    const DataRange range = i < data.size() ? data[i] : DataRange{size, 0};
    const uint64_t start = std::clamp(range.offset, offset, size);
    const uint64_t end = std::clamp(saturating_add(range.offset, range.length), start, size);
    while (offset < start) {
      TRY(read(offset, MutableByteView()));
      const uint64_t stretch = std::min(start - offset, buffers.hole_stretch());
      if (!buffers.skip(stretch)) return fail(buffers.finish().error());
      offset += stretch;
    }
    while (offset < end) {
      const std::optional<MutableByteView> acquired = buffers.acquire();
      if (!acquired) return fail(buffers.finish().error());
      const MutableByteView chunk = acquired->first(std::min<uint64_t>(kCopyChunkSize, end - offset));
      TRY(read(offset, chunk));
      buffers.submit(chunk.size());
      offset += chunk.size();
    }
  }
  std::optional<std::string> digest = TRY(buffers.finish());
  return CopyOutcome{size, std::move(digest)};
}

/// `copy_stream` of a stream that is data throughout.
template <class Read, class Error = typename std::invoke_result_t<Read, uint64_t, MutableByteView>::error_type>
Expected<CopyOutcome, Error> copy_stream(uint64_t size, Read read, AtomicFile& file, bool with_digest) {
  const DataRange whole{0, size};
  return copy_stream(size, std::move(read), file, with_digest, std::span(&whole, 1));
}

/// `copy_stream` of a host file. Fails when the file does not end where it did when it was opened.
HostResult<CopyOutcome> copy_file_content(const ReadOnlyFile& source, AtomicFile& file, bool with_digest);

}  // namespace brackwen
