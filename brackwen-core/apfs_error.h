#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brackwen-base/result.h"
#include "brackwen-block/block_error.h"

namespace brackwen {

/// The error of every operation on a container.
class ApfsError {
 public:
  enum class Kind {
    Block,
    Io,
    InvalidStructure,
    ChecksumMismatch,
    ObjectNotFound,
    VolumeNotFound,
    PathNotFound,
    NotADirectory,
    NotAFile,
    VolumeLocked,
    DecryptionFailed,
    UnsupportedCompression,
    NotOnThisDisk,
    UnsafePath,
    WouldReplace,
    Cancelled,
  };

  ApfsError(const BlockError& error);
  ApfsError(const HostError& error);

  static ApfsError invalid_structure(std::string_view text);
  static ApfsError checksum_mismatch(uint64_t block, uint64_t expected, uint64_t actual);
  static ApfsError object_not_found(uint64_t oid, uint64_t xid);
  static ApfsError volume_not_found(std::string_view text);
  static ApfsError path_not_found(std::string_view text);
  static ApfsError not_a_directory(std::string_view path);
  static ApfsError not_a_file(std::string_view path);
  static ApfsError volume_locked();
  static ApfsError decryption_failed();
  static ApfsError unsupported_compression(uint32_t type);
  /// A file whose content is kept elsewhere: no damage, and nothing that we could deliver.
  static ApfsError not_on_this_disk();
  static ApfsError unsafe_path(std::string_view name);
  /// A write that was not allowed to replace what it found; `text` names it.
  static ApfsError would_replace(std::string_view text);
  static ApfsError cancelled();
  /// A source that ends before its container does, too early for any checkpoint to be read; `cause` is what failed.
  static ApfsError cut_short(uint64_t held_bytes, uint64_t container_bytes, const ApfsError& cause);
  /// A write into a host folder that failed; `text` says what was written before.
  static ApfsError host_write(std::string_view text);

  Kind kind() const { return kind_; }

  /// The same error, its message naming what it is about first.
  ApfsError about(std::string_view subject) const;

  /// What the user reads.
  const std::string& message() const { return message_; }

  /// The kind and its fields, for diagnostics.
  const std::string& debug_text() const { return debug_text_; }

 private:
  ApfsError(Kind kind, std::string message, std::string debug_text);

  Kind kind_;
  std::string message_;
  std::string debug_text_;
};

template <class T>
using Result = Expected<T, ApfsError>;

template <class... Args>
Failure<ApfsError> invalid_structure(fmt::format_string<Args...> format, Args&&... args) {
  return fail(ApfsError::invalid_structure(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace brackwen
