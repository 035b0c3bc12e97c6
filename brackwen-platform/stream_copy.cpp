#include "brackwen-platform/stream_copy.h"

namespace brackwen {
namespace detail {

CopyBuffers::CopyBuffers(uint64_t stream_size, bool with_digest)
    : chunk_size_(std::min<uint64_t>(stream_size, kCopyChunkSize)),
      buffer_count_(with_digest && stream_size > kCopyChunkSize ? kRingSize : 1),
      memory_(new uint8_t[chunk_size_ * buffer_count_]) {
  if (with_digest) hash_.emplace();
  if (buffer_count_ > 1) hasher_ = std::thread(&CopyBuffers::hash_until_finished, this);
}

CopyBuffers::~CopyBuffers() { join(); }

MutableByteView CopyBuffers::buffer(uint64_t chunk) const {
  return {memory_.get() + chunk % buffer_count_ * chunk_size_, chunk_size_};
}

MutableByteView CopyBuffers::acquire() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return submitted_ - hashed_ < buffer_count_; });
  return buffer(submitted_);
}

void CopyBuffers::submit(size_t length) {
  if (!hasher_.joinable()) {
    if (hash_) hash_->update(buffer(0).first(length));
    return;
  }
  const std::lock_guard lock(mutex_);
  lengths_[submitted_++ % kRingSize] = length;
  changed_.notify_all();
}

std::optional<std::string> CopyBuffers::finish() {
  join();
  if (!hash_) return std::nullopt;
  return sha256_finish_hex(*hash_);
}

void CopyBuffers::hash_until_finished() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return hashed_ < submitted_ || finished_; });
    if (hashed_ == submitted_) return;
    const ByteView chunk = buffer(hashed_).first(lengths_[hashed_ % kRingSize]);
    lock.unlock();
    hash_->update(chunk);
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

void CopyBuffers::join() {
  if (!hasher_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  hasher_.join();
}

}  // namespace detail

HostResult<CopyOutcome> copy_file_content(const ReadOnlyFile& source, AtomicFile& file, bool with_digest) {
  const auto changed_meanwhile = [] { return fail(HostError(std::errc::device_or_resource_busy)); };
  const auto read = [&](uint64_t offset, MutableByteView chunk) -> HostResult<void> {
    if (TRY(source.read_at(offset, chunk)) != chunk.size()) return changed_meanwhile();
    return {};
  };
  CopyOutcome outcome = TRY(copy_stream(source.size(), read, file, with_digest));

  std::array<uint8_t, 1> beyond{};
  if (TRY(source.read_at(source.size(), beyond)) != 0) return changed_meanwhile();
  return outcome;
}

}  // namespace brackwen
