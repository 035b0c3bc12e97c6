/*
 * Moves a stream into an `AtomicFile` through a ring of numbered chunks. The reading thread fills
 * buffers with `acquire` and `submit`, or passes holes with `skip`; the writer and the hasher
 * follow at their own pace, and the slower one decides when a buffer may be filled again.
 * `submitted_`, `written_` and `hashed_` only grow, and their remainders pick the slot. A stream
 * of at most one chunk does all this on the caller's thread. `finish` comes last, since it joins
 * the threads before it reads the failure or the digest.
 */
#include "brackwen-platform/stream_copy.h"

#include <vector>

namespace brackwen {
namespace detail {
namespace {

constexpr size_t kCopyThreadStack = 256 * 1024;

}  // namespace

// A stream of exactly 1 MiB gets one buffer and no threads; one byte more gets four buffers of 1
// MiB. The hash is set before either thread starts, because its presence decides what `acquire`
// waits for.
CopyBuffers::CopyBuffers(uint64_t stream_size, bool with_digest, AtomicFile& file)
    : file_(file),
      chunk_size_(std::min<uint64_t>(stream_size, kCopyChunkSize)),
      buffer_count_(stream_size > kCopyChunkSize ? kRingSize : 1),
      memory_(new uint8_t[chunk_size_ * buffer_count_]) {
  if (with_digest) hash_.emplace();
  if (buffer_count_ == 1) return;
  start(writer_, "brackwen-write", &CopyBuffers::write_until_finished);
  if (hash_ && !write_failure_) start(hasher_, "brackwen-hash", &CopyBuffers::hash_until_finished);
}

void CopyBuffers::start(NamedThread& thread, const char* name, void (CopyBuffers::*body)()) {
  auto started = NamedThread::start(name, kCopyThreadStack, [this, body] { (this->*body)(); });
  if (started) {
    thread = std::move(*started);
    return;
  }
  // The writer may already be running when the hasher fails to start, hence the lock.
  const std::lock_guard lock(mutex_);
  write_failure_ = started.error();
  file_.abandon(started.error());
}

CopyBuffers::~CopyBuffers() { join(); }

MutableByteView CopyBuffers::buffer(uint64_t chunk) const {
  return {memory_.get() + chunk % buffer_count_ * chunk_size_, chunk_size_};
}

ByteView CopyBuffers::submitted_chunk(uint64_t chunk) const {
  return buffer(chunk).first(chunks_[chunk % kRingSize].length);
}

std::optional<MutableByteView> CopyBuffers::acquire() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    // With 5 submitted, 4 written and 1 hashed, 5 - 1 = 4 buffers are in use and this waits; once
    // 2 are hashed, buffer 5 % 4 = 1 is free.
    const uint64_t released = hash_ ? std::min(written_, hashed_) : written_;
    return write_failure_ || submitted_ - released < buffer_count_;
  });
  if (write_failure_) return std::nullopt;
  return buffer(submitted_);
}

void CopyBuffers::submit(size_t length) {
  if (buffer_count_ == 1) {
    chunks_[submitted_ % kRingSize] = {length, 0};
    return take_at_once(submitted_++);
  }
  const std::lock_guard lock(mutex_);
  chunks_[submitted_++ % kRingSize] = {length, 0};
  changed_.notify_all();
}

bool CopyBuffers::skip(uint64_t length) {
  // A hole fills no buffer but takes a slot in `chunks_`, so it waits for a free one as data does.
  if (!acquire()) return false;
  if (buffer_count_ == 1) {
    chunks_[submitted_ % kRingSize] = {0, length};
    take_at_once(submitted_++);
    return !write_failure_;
  }
  const std::lock_guard lock(mutex_);
  chunks_[submitted_++ % kRingSize] = {0, length};
  changed_.notify_all();
  return true;
}

// One chunk: nothing to overlap with.
void CopyBuffers::take_at_once(uint64_t chunk) {
  if (!write_failure_) write_failure_ = write(chunk);
  if (hash_) hash(chunk);
  written_ = hashed_ = chunk + 1;
}

std::optional<HostError> CopyBuffers::write(uint64_t chunk) {
  const auto wrote = chunks_[chunk % kRingSize].hole != 0 ? file_.skip(chunks_[chunk % kRingSize].hole)
                                                          : file_.write(submitted_chunk(chunk));
  if (!wrote) return wrote.error();
  return std::nullopt;
}

void CopyBuffers::hash(uint64_t chunk) {
  static const std::vector<uint8_t> zeros(kCopyChunkSize);
  // A hole of 2.5 MiB is hashed as 1, 1 and 0.5 MiB of zeros. A hole has length 0 and data has
  // hole 0, so either this loop or the update after it adds nothing.
  for (uint64_t left = chunks_[chunk % kRingSize].hole; left != 0;) {
    const size_t piece = std::min<uint64_t>(left, zeros.size());
    hash_->update(ByteView(zeros).first(piece));
    left -= piece;
  }
  hash_->update(submitted_chunk(chunk));
}

HostResult<std::optional<std::string>> CopyBuffers::finish() {
  join();
  if (write_failure_) return fail(*write_failure_);
  if (!hash_) return std::optional<std::string>();
  return std::optional(sha256_finish_hex(*hash_));
}

void CopyBuffers::write_until_finished() {
  take_chunks(written_, [&](uint64_t chunk) { return write(chunk); });
}

void CopyBuffers::hash_until_finished() {
  take_chunks(hashed_, [&](uint64_t chunk) -> std::optional<HostError> {
    hash(chunk);
    return std::nullopt;
  });
}

template <class Take>
void CopyBuffers::take_chunks(uint64_t& taken, Take take) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return taken < submitted_ || finished_; });
    // `finished_` alone does not end the thread: chunks handed on before `join` are still taken.
    if (taken == submitted_) return;
    const uint64_t chunk = taken;
    // The slot and its buffer can be read without the lock, because `acquire` does not give them
    // out again until `taken` has passed this chunk.
    lock.unlock();
    const std::optional<HostError> failure = take(chunk);
    lock.lock();
    if (failure) {
      write_failure_ = failure;
      changed_.notify_all();
      return;
    }
    ++taken;
    changed_.notify_all();
  }
}

void CopyBuffers::join() {
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  // `finish` and then the destructor both come here, so the second pass finds nothing to join.
  if (writer_.joinable()) writer_.join();
  if (hasher_.joinable()) hasher_.join();
}

}  // namespace detail

HostResult<CopyOutcome> copy_file_content(const ReadOnlyFile& source, AtomicFile& file, bool with_digest) {
  const auto changed_meanwhile = [] { return fail(HostError(std::errc::device_or_resource_busy)); };
  const auto read = [&](uint64_t offset, MutableByteView chunk) -> HostResult<void> {
    if (TRY(source.read_at(offset, chunk)) != chunk.size()) return changed_meanwhile();
    return {};
  };
  const std::vector<DataRange> data = TRY(source.data_ranges());
  CopyOutcome outcome = TRY(copy_stream(source.size(), read, file, with_digest, data));

  std::array<uint8_t, 1> beyond{};
  // A byte past the size known at opening means that the file has grown.
  if (TRY(source.read_at(source.size(), beyond)) != 0) return changed_meanwhile();
  // A file cut short meanwhile reads as a hole past its new end, which the copy passes over rather than reads.
  if (TRY(source.describe()).size != source.size()) return changed_meanwhile();
  return outcome;
}

}  // namespace brackwen
