/*
 * Opens regular files, and block devices where allowed, for reading at absolute offsets. Each way
 * of opening checks the kind of the entry and takes its size once; data_ranges and read_range use
 * that size as their bound, so they leave out what is appended later, while read_at goes on to the
 * real end. Reads use pread, so they neither need nor move the file position that the seeks in
 * data_ranges change.
 */
#include "brackwen-platform/read_only_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "brackwen-base/checked.h"
#include "brackwen-platform/folder_calls.h"
#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

// A folder has an error of its own, so callers can tell it from the other refused kinds; a block
// device that is not allowed fails like a FIFO or a socket.
HostResult<void> check_kind(const struct stat& status, bool allow_device) {
  if (S_ISREG(status.st_mode) || (allow_device && S_ISBLK(status.st_mode))) return {};
  return fail(HostError(S_ISDIR(status.st_mode) ? std::errc::is_a_directory : std::errc::operation_not_supported));
}

}  // namespace

HostResult<ReadOnlyFile> ReadOnlyFile::open(const HostPath& path) { return open_checked(path, false); }

HostResult<ReadOnlyFile> ReadOnlyFile::open_file_or_device(const HostPath& path) { return open_checked(path, true); }

HostResult<ReadOnlyFile> ReadOnlyFile::open_checked(const HostPath& path, bool allow_device) {
  const char* name = TRY(c_path(path));

  // Checked before opening, because merely opening some devices acts on them, and again after, because the entry may
  // have been replaced in between. O_NONBLOCK keeps that second case from waiting; files and disks ignore it.
  struct stat status {};
  TRY(system_call([&] { return ::stat(name, &status); }));
  TRY(check_kind(status, allow_device));
  const int descriptor = TRY(system_call([&] { return ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  ReadOnlyFile file;
  file.descriptor_ = Descriptor(descriptor);
  TRY(system_call([&] { return ::fstat(descriptor, &status); }));
  TRY(check_kind(status, allow_device));

  file.size_ = static_cast<uint64_t>(status.st_size);
  file.is_device_ = S_ISBLK(status.st_mode);
  if (file.is_device_) {
    // A block device has no size in st_size, so the offset of its end serves instead. A failed
    // seek gives -1, which is raised to 0 before the cast could turn it into a huge size.
    file.size_ = static_cast<uint64_t>(std::max<off_t>(::lseek(descriptor, 0, SEEK_END), 0));
    int sector_size = 0;
    if (::ioctl(descriptor, BLKSSZGET, &sector_size) == 0)
      file.device_sector_size_ = static_cast<uint32_t>(sector_size);
  }
  return file;
}

HostResult<ReadOnlyFile> ReadOnlyFile::reopen(int entry) {
  struct stat status {};
  TRY(system_call([&] { return ::fstat(entry, &status); }));
  TRY(check_kind(status, /*allow_device=*/false));
  // The descriptor's own link in /proc opens the file that it holds, whatever now has its name.
  const std::string own_link = fmt::format("/proc/self/fd/{}", entry);
  ReadOnlyFile file;
  file.descriptor_ = Descriptor(
      TRY(system_call([&] { return ::open(own_link.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); })));
  struct stat opened {};
  TRY(system_call([&] { return ::fstat(file.descriptor_.get(), &opened); }));
  // Device and inode together identify a file, so a difference in either means that the link led
  // elsewhere.
  if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
    return fail(HostError(std::errc::device_or_resource_busy));
  }
  file.size_ = static_cast<uint64_t>(opened.st_size);
  return file;
}

HostResult<FileMetadata> ReadOnlyFile::describe() const { return metadata_at(descriptor_.get(), "", AT_EMPTY_PATH); }

HostResult<std::vector<DataRange>> ReadOnlyFile::data_ranges() const {
  const std::vector<DataRange> whole{{0, size_}};
  std::vector<DataRange> ranges;
  if (size_ == 0) return ranges;
  if (is_device_) return whole;
  const auto seek = [&](uint64_t offset, int whence) {
    return system_call([&] { return ::lseek(descriptor_.get(), static_cast<off_t>(offset), whence); });
  };
  // Each pass finds one stretch of data and the hole after it. With 12288 bytes and a hole from
  // 4096 to 8192, the first pass adds {0, 4096}; the second starts at 4096, finds data at 8192 and
  // adds {8192, 4096}, because the end of the file counts as a hole.
  for (uint64_t offset = 0; offset < size_;) {
    const auto data = seek(offset, SEEK_DATA);
    // Nothing but a hole from here on.
    if (!data && data.error().is(std::errc::no_such_device_or_address)) break;
    // A file system that cannot say keeps no holes that we could keep.
    if (!data && data.error().is(std::errc::invalid_argument)) return whole;
    if (!data) return fail(data.error());
    const uint64_t start = std::min(static_cast<uint64_t>(*data), size_);
    const uint64_t end = std::min(static_cast<uint64_t>(TRY(seek(start, SEEK_HOLE))), size_);
    // Both ends are cut to the size at opening, so data found only in a part added since gives an
    // empty range. Stopping here also ensures that each further pass moves forward.
    if (end <= start) break;
    ranges.push_back({start, end - start});
    offset = end;
  }
  return ranges;
}

HostResult<size_t> ReadOnlyFile::read_at(uint64_t offset, MutableByteView buffer) const {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = TRY(retry_io_errors([&] {
      return system_call([&] {
        return ::pread(descriptor_.get(), buffer.data() + done, buffer.size() - done,
                       static_cast<off_t>(offset + done));
      });
    }));
    // Zero is the end of the file; a short count is not, so the loop asks again for the rest.
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return done;
}

HostResult<Bytes> ReadOnlyFile::read_range(uint64_t offset, size_t length) const {
  // Limits the allocation to what the file held when opened: size 100, offset 90 and length 50
  // make 10 bytes.
  Bytes bytes(std::min<uint64_t>(length, saturating_sub(size_, offset)));
  // Shrinks the buffer again if the file has become shorter since it was opened.
  bytes.resize(TRY(read_at(offset, bytes)));
  return bytes;
}

}  // namespace brackwen
