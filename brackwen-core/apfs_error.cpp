/*
 * Builds the errors of container operations, each with a kind for code to test, a sentence for the
 * user and a compact text for diagnostics. The factories and both conversions end in one private
 * constructor. Both texts are formatted when the error is made and owned by it, so views passed in
 * need to live only for the call.
 */
#include "brackwen-core/apfs_error.h"

namespace brackwen {

ApfsError::ApfsError(Kind kind, std::string message, std::string debug_text)
    : kind_(kind), message_(std::move(message)), debug_text_(std::move(debug_text)) {}

// The conversion is implicit, so a block error can stand wherever an `ApfsError` is expected. Its
// message passes through unchanged; what sort of block error it was shows only in the texts, as
// the kind becomes `Block`.
ApfsError::ApfsError(const BlockError& error)
    : ApfsError(Kind::Block, error.message(), fmt::format("Block({})", error.debug_text())) {}

// A host message "disk full" reads "I/O error: disk full" to the user and "Io(disk full)" in
// diagnostics.
ApfsError::ApfsError(const HostError& error)
    : ApfsError(Kind::Io, fmt::format("I/O error: {}", error.message()), fmt::format("Io({})", error.message())) {}

ApfsError ApfsError::invalid_structure(std::string_view text) {
  return {Kind::InvalidStructure, fmt::format("Invalid APFS structure: {}", text),
          fmt::format("InvalidStructure({})", text)};
}

// The user sees the sums as 16 hex digits, while the debug text has them in decimal: 255 is
// 0x00000000000000ff in one and 255 in the other. Doubled braces print as single ones.
ApfsError ApfsError::checksum_mismatch(uint64_t block, uint64_t expected, uint64_t actual) {
  return {Kind::ChecksumMismatch,
          fmt::format("Fletcher-64 checksum mismatch at block {}: expected 0x{:016x}, got 0x{:016x}", block, expected,
                      actual),
          fmt::format("ChecksumMismatch {{ block: {}, expected: {}, actual: {} }}", block, expected, actual)};
}

// `xid` is an upper bound, as the message shows, not the exact id that was looked for.
ApfsError ApfsError::object_not_found(uint64_t oid, uint64_t xid) {
  return {Kind::ObjectNotFound, fmt::format("Object not found: OID {} (xid <= {})", oid, xid),
          fmt::format("ObjectNotFound {{ oid: {}, xid: {} }}", oid, xid)};
}

ApfsError ApfsError::volume_not_found(std::string_view text) {
  return {Kind::VolumeNotFound, fmt::format("Volume not found: {}", text), fmt::format("VolumeNotFound({})", text)};
}

ApfsError ApfsError::path_not_found(std::string_view text) {
  return {Kind::PathNotFound, fmt::format("Path not found in APFS volume: {}", text),
          fmt::format("PathNotFound({})", text)};
}

ApfsError ApfsError::not_a_directory(std::string_view path) {
  return {Kind::NotADirectory, fmt::format("Not a directory: {}", path), fmt::format("NotADirectory({})", path)};
}

ApfsError ApfsError::not_a_file(std::string_view path) {
  return {Kind::NotAFile, fmt::format("Not a regular file: {}", path), fmt::format("NotAFile({})", path)};
}

ApfsError ApfsError::volume_locked() {
  return {Kind::VolumeLocked, "Volume is encrypted and locked. Unlock with a valid passphrase first.", "VolumeLocked"};
}

// One kind covers a wrong passphrase and an unsupported method, so a caller cannot tell them
// apart.
ApfsError ApfsError::decryption_failed() {
  return {Kind::DecryptionFailed, "Incorrect passphrase or unsupported APFS keybag encryption method.",
          "DecryptionFailed"};
}

ApfsError ApfsError::unsupported_compression(uint32_t type) {
  return {Kind::UnsupportedCompression, fmt::format("Unsupported APFS compression type: {}", type),
          fmt::format("UnsupportedCompression({})", type)};
}

ApfsError ApfsError::not_on_this_disk() {
  return {Kind::NotOnThisDisk, "Not on this disk: its content is kept elsewhere", "NotOnThisDisk"};
}

ApfsError ApfsError::unsafe_path(std::string_view name) {
  return {Kind::UnsafePath, fmt::format("Unsafe output path rejected (path traversal protection): {}", name),
          fmt::format("UnsafePath({})", name)};
}

// The text becomes the user's message with nothing put before it, so it must be a full sentence by
// itself.
ApfsError ApfsError::would_replace(std::string_view text) {
  return {Kind::WouldReplace, std::string(text), fmt::format("WouldReplace({})", text)};
}

// Same kind and wording as an error converted from `HostError`, so code that tests the kind treats
// both alike.
ApfsError ApfsError::host_write(std::string_view text) {
  return {Kind::Io, fmt::format("I/O error: {}", text), fmt::format("Io({})", text)};
}

// Returns a new error and leaves this one as it was. The kind stays, so tests on it still work.
// Repeated calls put the latest subject first: `about("a")` and then `about("b")` gives "b: a: "
// before the message.
ApfsError ApfsError::about(std::string_view subject) const {
  return {kind_, fmt::format("{}: {}", subject, message_), fmt::format("{}: {}", subject, debug_text_)};
}

ApfsError ApfsError::cancelled() { return {Kind::Cancelled, "Operation cancelled by user", "Cancelled"}; }

// The kind is `Block` whatever the kind of `cause`, which survives only inside the debug text; its
// user message is dropped.
ApfsError ApfsError::cut_short(uint64_t held_bytes, uint64_t container_bytes, const ApfsError& cause) {
  return {Kind::Block,
          fmt::format("The source is cut short: it holds {} bytes of a container of {} bytes, too few to read any of "
                      "its checkpoints",
                      held_bytes, container_bytes),
          fmt::format("CutShort {{ held: {}, container: {}, cause: {} }}", held_bytes, container_bytes,
                      cause.debug_text())};
}

}  // namespace brackwen
