#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brackwen-base/result.h"
#include "brackwen-platform/host_error.h"

namespace brackwen {

class BlockError {
 public:
  enum class Kind { Io, PermissionDenied, OutOfBounds, InvalidFormat, UnsupportedCompression, NoApfsFound };

  /// An `Io` error.
  BlockError(const HostError& error);

  static BlockError permission_denied(std::string_view path, std::string_view hint);
  static BlockError out_of_bounds(uint64_t offset, uint64_t len, uint64_t size);
  static BlockError invalid_format(std::string_view text);
  static BlockError unsupported_compression(std::string_view text);
  static BlockError no_apfs_found();

  Kind kind() const { return kind_; }

  /// What the user reads.
  const std::string& message() const { return message_; }

  /// The kind and its fields, for diagnostics.
  const std::string& debug_text() const { return debug_text_; }

 private:
  BlockError(Kind kind, std::string message, std::string debug_text);

  Kind kind_;
  std::string message_;
  std::string debug_text_;
};

template <class T>
using BlockResult = Expected<T, BlockError>;

template <class... Args>
Failure<BlockError> invalid_format(fmt::format_string<Args...> format, Args&&... args) {
  return fail(BlockError::invalid_format(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace brackwen
