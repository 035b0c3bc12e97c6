#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brackwen-base/bytes.h"
#include "brackwen-platform/descriptor.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/host_path.h"

namespace brackwen {

/// What to tell a user who may not open a disk on this host.
constexpr std::string_view kDiskPermissionHint =
    "On Linux, opening a disk such as /dev/sdb requires read access to it: run 'sudo setfacl -m u:$USER:r /dev/sdb' or "
    "join the 'disk' group.";

/// A file or a disk, open for reading only. Safe to read from several threads. Opening never waits: a folder, a FIFO,
/// a socket or a terminal is an error.
/// A stretch of a stream that holds data. Between such stretches the stream is a hole, which reads as zeros.
struct DataRange {
  uint64_t offset = 0;
  uint64_t length = 0;

  bool operator==(const DataRange&) const = default;
};

class ReadOnlyFile {
 public:
  /// Opens a regular file.
  static HostResult<ReadOnlyFile> open(const HostPath& path);

  /// Opens a regular file or a block device.
  static HostResult<ReadOnlyFile> open_file_or_device(const HostPath& path);

  /// For this layer: opens the regular file that an O_PATH descriptor holds, the very file and no other.
  static HostResult<ReadOnlyFile> reopen(int entry);

  /// What the open file is now: the record of the bytes that it reads.
  HostResult<FileMetadata> describe() const;

  /// The size when it was opened.
  uint64_t size() const { return size_; }

  /// The logical sector size that a device reports; 0 for a file.
  uint32_t device_sector_size() const { return device_sector_size_; }

  bool is_device() const { return is_device_; }

  /// Returns the number of bytes read, which is less than asked for only at the end of the file. A read that fails with
  /// an I/O error is tried three times more, after pauses of 10, 50 and 200 ms, before the error stands.
  HostResult<size_t> read_at(uint64_t offset, MutableByteView buffer) const;

  /// Where the file holds data, in order, as the host tells it now; all of it where the host cannot tell.
  HostResult<std::vector<DataRange>> data_ranges() const;

  /// As much of the range as the file holds.
  HostResult<Bytes> read_range(uint64_t offset, size_t length) const;

 private:
  ReadOnlyFile() = default;

  static HostResult<ReadOnlyFile> open_checked(const HostPath& path, bool allow_device);

  Descriptor descriptor_;
  uint64_t size_ = 0;
  uint32_t device_sector_size_ = 0;
  bool is_device_ = false;
};

}  // namespace brackwen
