#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brackwen-base/run_map.h"
#include "brackwen-core/crypto/volume_key.h"
#include "brackwen-core/records.h"
#include "brackwen-platform/stream_copy.h"

namespace brackwen {

/// A stream's extents, and what they deliver that the volume does not vouch for.
struct StreamExtents {
  std::vector<ExtentRecord> extents;
  std::optional<std::string> unmarked_holes;  ///< Of a stream not marked sparse.
};

/// Set by another thread to stop a copy at its next chunk.
using CancelFlag = std::atomic<bool>;

/// Reads a data stream through its extents, with zeros for holes and gaps.
class ExtentReader {
 public:
  enum class Encryption { None, PerExtent, Everything };

  /// The extents are sorted by their logical offset.
  ExtentReader(BlockDevice device, std::vector<ExtentRecord> extents, Encryption encryption,
               std::optional<VolumeCryptoKey> key);

  Result<void> read_extents(uint64_t offset, MutableByteView buffer) const;

  /// Where the stream holds data: everything but its holes, touching stretches joined.
  std::vector<DataRange> data_ranges() const;

 private:
  Result<void> read_piece(const ExtentRecord& extent, uint64_t within, MutableByteView piece) const;
  Result<void> read_units(const ExtentRecord& extent, uint64_t within, MutableByteView units) const;

  BlockDevice device_;
  RunMap<ExtentRecord, &ExtentRecord::logical_offset, &ExtentRecord::length_bytes> extents_;
  Encryption encryption_;
  std::optional<VolumeCryptoKey> key_;
};

/// An open file or attribute: its extents are collected, or its compressed data decoded, once. It does not depend on
/// the `Volume` it came from. For one thread at a time.
class FileContent {
 public:
  FileContent(uint64_t size, std::variant<Bytes, ExtentReader> storage, std::vector<std::string> warnings = {})
      : size_(size), storage_(std::move(storage)), warnings_(std::move(warnings)) {}

  /// The logical size.
  uint64_t size() const { return size_; }

  /// What is delivered although the volume does not vouch for it, such as the zeros of a hole where the file is not
  /// marked sparse. Whoever delivers the content passes these on, naming the file.
  const std::vector<std::string>& warnings() const { return warnings_; }

  /// Fills the whole buffer or fails; it also fails where compressed data ends before the logical size.
  Result<void> read_at(uint64_t offset, MutableByteView buffer) const;

  /// As much of the range as there is. A range too large to hold in memory is an error.
  Result<Bytes> read_range(uint64_t offset, uint64_t length) const;

  /// Streams all of the content into `file`, which the caller commits. Holes in its extents stay holes there; it fails
  /// at once when the host has no room for the rest.
  Result<CopyOutcome> copy_to(AtomicFile& file, bool with_digest, const CancelFlag* cancel = nullptr) const;

 private:
  /// Less than `size()` only for damaged compressed data.
  uint64_t readable_size() const;

  uint64_t size_;
  std::variant<Bytes, ExtentReader> storage_;
  std::vector<std::string> warnings_;
};

}  // namespace brackwen
