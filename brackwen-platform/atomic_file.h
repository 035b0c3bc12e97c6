#pragma once

#include <cstdint>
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
  /// The temporary name is the target's with this appended, or another one when that is taken or too long.
  std::string_view suffix = kPartialSuffix;
  /// Whether a regular file under the temporary name is a leftover of our own, to be discarded.
  bool discard_leftover = false;
  /// The permission bits of the new file, in place of the host's default.
  std::optional<uint32_t> permissions;
};

/// A file that gets its name only when it is complete and on the disk. Until then it lives under a temporary name
/// beside the target, and it is removed when this object goes. It never writes through a link or into an existing file.
class AtomicFile {
 public:
  static HostResult<AtomicFile> create(const HostPath& target, const AtomicFileOptions& options = {});

  /// Like `create`, for the entry `name` of an open folder.
  static HostResult<AtomicFile> create_in(const OpenFolder& folder, std::string_view name,
                                          const AtomicFileOptions& options = {});

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  /// The bytes that the user may still write beside the target, when the host knows.
  std::optional<uint64_t> available_space() const { return folder_.available_space(); }

  HostResult<void> write(ByteView bytes);

  /// Puts the content on the disk. Nothing may be written afterwards, and a failure is final.
  HostResult<void> flush();

  /// Flushes many files at a fraction of the cost of one at a time. A file's failure is answered by its `commit`.
  static void flush_all(std::span<AtomicFile> files);

  /// Flushes, then takes the target's name, replacing a file or link that has it.
  HostResult<void> commit();

  /// Like `commit`, but fails with `file_exists` when anything has the target's name.
  HostResult<void> commit_without_replacing();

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

/// Writes a whole file through an `AtomicFile`.
HostResult<void> write_file_atomically(const HostPath& target, ByteView content, const AtomicFileOptions& options = {});

}  // namespace brackwen
