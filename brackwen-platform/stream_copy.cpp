#include "brackwen-platform/stream_copy.h"

namespace brackwen {
namespace detail {
namespace {

constexpr size_t kCopyThreadStack = 256 * 1024;

}  // namespace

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
  const std::lock_guard lock(mutex_);
  write_failure_ = started.error();
  file_.abandon(started.error());
}

CopyBuffers::~CopyBuffers() { join(); }

MutableByteView CopyBuffers::buffer(uint64_t chunk) const {
  return {memory_.get() + chunk % buffer_count_ * chunk_size_, chunk_size_};
}

ByteView CopyBuffers::submitted_chunk(uint64_t chunk) const { return buffer(chunk).first(lengths_[chunk % kRingSize]); }

std::optional<MutableByteView> CopyBuffers::acquire() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    const uint64_t released = hash_ ? std::min(written_, hashed_) : written_;
    return write_failure_ || submitted_ - released < buffer_count_;
  });
  if (write_failure_) return std::nullopt;
  return buffer(submitted_);
}

void CopyBuffers::submit(size_t length) {
  if (buffer_count_ == 1) {
    // One chunk: nothing to overlap with.
    lengths_[0] = length;
    if (const auto wrote = file_.write(submitted_chunk(0)); !wrote) write_failure_ = wrote.error();
    if (hash_) hash_->update(submitted_chunk(0));
    ++submitted_;
    return;
  }
  const std::lock_guard lock(mutex_);
  lengths_[submitted_++ % kRingSize] = length;
  changed_.notify_all();
}

HostResult<std::optional<std::string>> CopyBuffers::finish() {
  join();
  if (write_failure_) return fail(*write_failure_);
  if (!hash_) return std::optional<std::string>();
  return std::optional(sha256_finish_hex(*hash_));
}

void CopyBuffers::write_until_finished() {
  take_chunks(written_, [&](ByteView chunk) -> std::optional<HostError> {
    if (const auto wrote = file_.write(chunk); !wrote) return wrote.error();
    return std::nullopt;
  });
}

void CopyBuffers::hash_until_finished() {
  take_chunks(hashed_, [&](ByteView chunk) -> std::optional<HostError> {
    hash_->update(chunk);
    return std::nullopt;
  });
}

template <class Take>
void CopyBuffers::take_chunks(uint64_t& taken, Take take) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return taken < submitted_ || finished_; });
    if (taken == submitted_) return;
    const ByteView chunk = submitted_chunk(taken);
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
  CopyOutcome outcome = TRY(copy_stream(source.size(), read, file, with_digest));

  std::array<uint8_t, 1> beyond{};
  if (TRY(source.read_at(source.size(), beyond)) != 0) return changed_meanwhile();
  return outcome;
}

}  // namespace brackwen
