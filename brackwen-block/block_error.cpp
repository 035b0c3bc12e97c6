#include "brackwen-block/block_error.h"

namespace brackwen {

BlockError::BlockError(Kind kind, std::string message, std::string debug_text)
    : kind_(kind), message_(std::move(message)), debug_text_(std::move(debug_text)) {}

BlockError::BlockError(const HostError& error)
    : BlockError(Kind::Io, fmt::format("I/O error: {}", error.message()), fmt::format("Io({})", error.message())) {}

BlockError BlockError::permission_denied(std::string_view path, std::string_view hint) {
  return {Kind::PermissionDenied, fmt::format("Permission denied opening '{}'. {}", path, hint),
          fmt::format("PermissionDenied {{ path: {}, hint: {} }}", path, hint)};
}

BlockError BlockError::out_of_bounds(uint64_t offset, uint64_t len, uint64_t size) {
  return {Kind::OutOfBounds,
          fmt::format("Read out of bounds: offset {} + len {} exceeds media size {}", offset, len, size),
          fmt::format("OutOfBounds {{ offset: {}, len: {}, size: {} }}", offset, len, size)};
}

BlockError BlockError::invalid_format(std::string_view text) {
  return {Kind::InvalidFormat, fmt::format("Invalid disk image format: {}", text),
          fmt::format("InvalidFormat({})", text)};
}

BlockError BlockError::unsupported_compression(std::string_view text) {
  return {Kind::UnsupportedCompression, fmt::format("Unsupported compression method in disk image: {}", text),
          fmt::format("UnsupportedCompression({})", text)};
}

BlockError BlockError::no_apfs_found() {
  return {Kind::NoApfsFound, "No APFS container or partition found in source", "NoApfsFound"};
}

}  // namespace brackwen
