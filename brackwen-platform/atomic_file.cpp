#include "brackwen-platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <limits>
#include <vector>

#include "brackwen-base/checked.h"
#include "brackwen-base/encoding.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/folder_calls.h"
#include "brackwen-platform/named_thread.h"
#include "brackwen-platform/random.h"
#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

constexpr mode_t kDefaultFileMode = 0666;
constexpr uint64_t kWritebackStride = 8 * kMiB;
constexpr size_t kFlushThreads = 16;
constexpr size_t kFlushStackSize = 256 * 1024;

// O_EXCL refuses whatever has the name, a link included.
HostResult<Descriptor> create_new(const OpenFolder& folder, const std::string& name, mode_t mode) {
  return Descriptor(TRY(system_call(
      [&] { return ::openat(folder.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); })));
}

// A name that is taken is someone's file, and the random names make a clash vanishingly rare.
constexpr int kTemporaryNameTries = 8;

std::function<void(const OpenFolder&, std::string_view)>& before_commit() {
  static std::function<void(const OpenFolder&, std::string_view)> hook;
  return hook;
}

}  // namespace

HostResult<AtomicFile> AtomicFile::create(const HostPath& target, const AtomicFileOptions& options) {
  if (!target.has_filename()) {
    return fail(HostError(target.empty() ? std::errc::no_such_file_or_directory : std::errc::is_a_directory));
  }
  const HostPath folder = target.has_parent_path() ? target.parent_path() : HostPath(".");
  return create_in(TRY(OpenFolder::open(folder)), target.filename().native(), options);
}

HostResult<FileMetadata> AtomicFile::describe() const { return metadata_at(descriptor_.get(), "", AT_EMPTY_PATH); }

HostResult<AtomicFile> AtomicFile::create_in(const OpenFolder& folder, std::string_view name,
                                             const AtomicFileOptions& options) {
  std::string temporary = TRY(entry_name(name)) + std::string(options.suffix);
  const mode_t mode = options.permissions.value_or(kDefaultFileMode);
  auto descriptor = create_new(folder, temporary, mode);
  for (int tried = 0;
       tried < kTemporaryNameTries && !descriptor &&
       (descriptor.error().is(std::errc::file_exists) || descriptor.error().is(std::errc::filename_too_long));
       ++tried) {
    temporary = fmt::format("brackwen-{}{}", hex_lower(TRY(random_bytes(8))), options.suffix);
    descriptor = create_new(folder, temporary, mode);
  }
  if (!descriptor) return fail(descriptor.error());

  // Undoes the umask. A file system without permission bits refuses, and has none to keep.
  if (options.permissions) ::fchmod(descriptor->get(), mode);
  return AtomicFile(TRY(folder.duplicate()), std::string(name), std::move(temporary), std::move(*descriptor));
}

AtomicFile::AtomicFile(OpenFolder folder, std::string name, std::string temporary, Descriptor descriptor)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      descriptor_(std::move(descriptor)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})),
      descriptor_(std::move(other.descriptor_)),
      written_(other.written_),
      writeback_started_(other.writeback_started_),
      failure_(other.failure_) {}

AtomicFile::~AtomicFile() {
  (void)descriptor_.close();
  if (!temporary_.empty()) (void)folder_.remove_file(temporary_);
}

HostResult<void> AtomicFile::write(ByteView bytes) {
  while (!bytes.empty()) {
    const auto count = system_call([&] { return ::write(descriptor_.get(), bytes.data(), bytes.size()); });
    if (!count || *count == 0) {
      failure_ = count ? HostError(std::errc::io_error) : count.error();
      return fail(*failure_);
    }
    bytes = bytes.subspan(static_cast<size_t>(*count));
    written_ += static_cast<uint64_t>(*count);
  }
  if (written_ - writeback_started_ >= kWritebackStride) start_writeback();
  return {};
}

HostResult<void> AtomicFile::skip(uint64_t length) {
  const auto moved = [&]() -> HostResult<void> {
    const uint64_t end = saturating_add(written_, length);
    if (end > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
      return fail(HostError(std::errc::file_too_large));
    // Growing the file makes the hole, so that it has its size also when it ends in one.
    TRY(system_call([&] { return ::ftruncate(descriptor_.get(), static_cast<off_t>(end)); }));
    TRY(system_call([&] { return ::lseek(descriptor_.get(), static_cast<off_t>(end), SEEK_SET); }));
    written_ = end;
    return {};
  }();
  if (!moved) failure_ = moved.error();
  return moved;
}

HostResult<void> AtomicFile::set_times(const FileTimes& times) {
  const std::array<timespec, 2> values{to_timespec(times.accessed), to_timespec(times.modified)};
  TRY(system_call([&] { return ::futimens(descriptor_.get(), values.data()); }));
  return {};
}

// Lets the disk work while we do, so that little is left for the flush. Only a hint: the flush reports any error.
void AtomicFile::start_writeback() {
  ::sync_file_range(descriptor_.get(), static_cast<off_t>(writeback_started_), 0, SYNC_FILE_RANGE_WRITE);
  writeback_started_ = written_;
}

HostResult<void> AtomicFile::flush() {
  // The system reports a lost write once and calls the next flush a success, so the first answer is kept.
  if (!failure_ && descriptor_.is_open()) {
    if (const auto synced = system_call([&] { return ::fsync(descriptor_.get()); }); !synced) {
      failure_ = synced.error();
    } else if (const auto closed = descriptor_.close(); !closed) {
      failure_ = closed.error();
    }
  }
  if (failure_) return fail(*failure_);
  return {};
}

// Flushes that wait at the same time share one journal commit and one flush of the disk's cache.
void AtomicFile::flush_all(std::span<AtomicFile> files) {
  std::atomic<size_t> next = 0;
  const auto flush_remaining = [&] {
    for (size_t i = next++; i < files.size(); i = next++) (void)files[i].flush();
  };
  std::vector<NamedThread> threads;
  while (threads.size() + 1 < std::min(files.size(), kFlushThreads)) {
    // Fewer helpers only make the flush slower: this thread flushes whatever is left.
    auto started = NamedThread::start("brackwen-flush", kFlushStackSize, flush_remaining);
    if (!started) break;
    threads.push_back(std::move(*started));
  }
  flush_remaining();
}

HostResult<void> AtomicFile::commit(Existing existing) {
  TRY(flush());
  if (const auto& hook = before_commit()) hook(folder_, name_);
  TRY(folder_.rename(temporary_, folder_, name_, /*replace=*/existing == Existing::Replace));
  temporary_.clear();
  return {};
}

void AtomicFile::set_before_commit_for_testing(std::function<void(const OpenFolder&, std::string_view)> hook) {
  before_commit() = std::move(hook);
}

}  // namespace brackwen
