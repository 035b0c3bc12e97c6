#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "brackwen-base/bytes.h"
#include "brackwen-platform/descriptor.h"
#include "brackwen-platform/host_path.h"
#include "brackwen-platform/open_folder.h"

namespace brackwen {

constexpr std::string_view kPartialSuffix = ".part";

struct AtomicFileOptions {
  /// The temporary name is the target's with this appended, or another, unused one when that is taken or too long.
  std::string_view suffix = kPartialSuffix;
  /// The permission bits of the new file, in place of the host's default.
  std::optional<uint32_t> permissions;
};

/// What a file that takes its name does to an entry that already has it.
enum class Existing {
  Keep,     ///< The file does not take the name: `file_exists`.
  Replace,  ///< A file or link with the name is replaced.
};

/// A file that gets its name only when it is complete and on the disk. Until then it lives under a temporary name
/// beside the target, which no entry had before, and it is removed when this object goes. It never writes through a
/// link or into an existing file, and never removes a file that it did not create.
class AtomicFile {
 public:
  static HostResult<AtomicFile> create(const HostPath& target, const AtomicFileOptions& options = {});

  /// Like `create`, for the entry `name` of an open folder.
  static HostResult<AtomicFile> create_in(const OpenFolder& folder, std::string_view name,
                                          const AtomicFileOptions& options = {});

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  /// The target's name.
  const std::string& name() const { return name_; }
  /// The file written, which keeps its identity when it takes its name.
  HostResult<FileMetadata> describe() const;

  /// The bytes that the user may still write beside the target, when the host knows.
  std::optional<uint64_t> available_space() const { return folder_.available_space(); }

  HostResult<void> write(ByteView bytes);

  /// Goes past `length` bytes that read as zeros, leaving them a hole: they take no room on the disk.
  HostResult<void> skip(uint64_t length);

  /// The times that the file keeps once it is complete: nothing may be written afterwards.
  HostResult<void> set_times(const FileTimes& times);

  /// Puts the content on the disk. Nothing may be written afterwards, and a failure is final.
  HostResult<void> flush();

  /// The first write or flush that failed: the file will never take its name.
  const std::optional<HostError>& failure() const { return failure_; }

  /// Fails the file as a write would have, so that it never takes its name.
  void abandon(HostError error) {
    if (!failure_) failure_ = error;
  }

  /// Flushes many files at a fraction of the cost of one at a time. A file's failure is answered by its `commit`.
  static void flush_all(std::span<AtomicFile> files);

  /// Flushes, then takes the target's name. An entry that has it is replaced only when `existing` says so.
  HostResult<void> commit(Existing existing);

  /// Called with the folder and the target's name just before any file takes its name, so that a test can put
  /// something there meanwhile. Not for use while files are written.
  static void set_before_commit_for_testing(std::function<void(const OpenFolder&, std::string_view)> hook);

 private:
  AtomicFile(OpenFolder folder, std::string name, std::string temporary, Descriptor descriptor);

  void start_writeback();

  OpenFolder folder_;
  std::string name_;
  std::string temporary_;  ///< Empty once there is nothing to remove.
  Descriptor descriptor_;
  uint64_t written_ = 0;
  uint64_t writeback_started_ = 0;
  std::optional<HostError> failure_;
};

}  // namespace brackwen
