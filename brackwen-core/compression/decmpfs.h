#pragma once

#include <optional>
#include <string_view>

#include "brackwen-base/bytes.h"
#include "brackwen-core/apfs_error.h"

namespace brackwen {

constexpr std::string_view kDecmpfsAttribute = "com.apple.decmpfs";
constexpr std::string_view kResourceForkAttribute = "com.apple.ResourceFork";

/// The types that we decode; a header can hold any other number.
enum class CompressionType : uint32_t {
  ZlibInline = 3,
  ZlibFork = 4,
  LzvnInline = 7,
  LzvnFork = 8,
  RawInline = 9,
  LzfseInline = 11,
  LzfseFork = 12,
};

struct DecmpfsHeader {
  static constexpr size_t kSize = 16;

  CompressionType type;
  uint64_t declared_size;

  /// Absent when the attribute's value does not begin with a header.
  static std::optional<DecmpfsHeader> read(ByteView value);
};

std::string_view compression_label(CompressionType type);

/// Content stored uncompressed in the attribute itself has just the declared size: one size or the other is damaged,
/// and each would deliver another file. Any other value passes, whether or not it decodes.
Result<void> check_stored_size(ByteView value);

/// A compressed file's content from the values of its two attributes. Content that decodes to more than declared is
/// an error; content shorter than declared is returned, for the reader to refuse where it ends.
Result<Bytes> decmpfs_decode(ByteView value, std::optional<ByteView> resource_fork);

}  // namespace brackwen
