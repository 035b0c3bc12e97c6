/*
 * Performs file operations on single names relative to a folder's descriptor, so that renaming the
 * folder does not redirect them. Names pass through `entry_name` before a system call sees them,
 * and errors come back as `HostResult`. The descriptor is opened with O_PATH, so `flush` and
 * `name_case`, which need a readable one, open "." beneath it for the length of the call.
 * `lies_within` is the containment test, made by climbing through parents and comparing ids.
 */
#include "brackwen-platform/open_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "brackwen-base/checked.h"
#include "brackwen-platform/folder_calls.h"
#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

// The process's umask takes its bits away from this.
constexpr mode_t kDefaultFolderMode = 0777;
// A folder far deeper than any path can be written is a loop of bind mounts, or a lie.
constexpr size_t kMaxAncestors = PATH_MAX / 2;

// Magic numbers of the file systems that fold case, where the system's header lacks them.
constexpr uint64_t kNtfsMagic = 0x5346544e;   // the older NTFS driver
constexpr uint64_t kNtfs3Magic = 0x7366746e;  // the newer one
constexpr uint64_t kHfsPlusMagic = 0x482b;

// Consulted by `name_case_of` only when the folder's own flag could not be read.
bool can_set_casefold(uint64_t type) {
  return type == EXT4_SUPER_MAGIC || type == F2FS_SUPER_MAGIC || type == TMPFS_MAGIC;
}

HostResult<OpenFolder> open_folder_at(int parent, const char* name, int flags) {
  return OpenFolder(
      Descriptor(TRY(system_call([&] { return ::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags); }))));
}

}  // namespace

NameCase name_case_of(const NameCaseFacts& facts) {
  switch (facts.file_system_type) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case kNtfsMagic:
    case kNtfs3Magic:
    case kHfsPlusMagic: return NameCase::Folded;
    case FUSE_SUPER_MAGIC:
      // Without a block device nothing is assumed of a FUSE mount, and the flag decides below.
      if (facts.on_block_device) return NameCase::Folded;
      break;
    default: break;
  }
  // A flag that was read wins over the guess: ext4 with the flag clear is `Exact`, ext4 with an
  // unreadable flag is `Folded`, and a type outside the list with an unreadable flag is `Exact`.
  if (facts.casefolded.value_or(can_set_casefold(facts.file_system_type))) return NameCase::Folded;
  return NameCase::Exact;
}

// Passes no O_NOFOLLOW, unlike `folder`, so a link as the last name is followed here.
HostResult<OpenFolder> OpenFolder::open(const HostPath& path) { return open_folder_at(AT_FDCWD, TRY(c_path(path)), 0); }

HostResult<OpenFolder> OpenFolder::duplicate() const {
  return OpenFolder(Descriptor(TRY(system_call([&] { return ::fcntl(descriptor(), F_DUPFD_CLOEXEC, 0); }))));
}

HostResult<FileMetadata> OpenFolder::describe() const { return metadata_at(descriptor(), "", AT_EMPTY_PATH); }

HostResult<FileMetadata> OpenFolder::describe(std::string_view name) const {
  return metadata_at(descriptor(), TRY(entry_name(name)).c_str(), AT_SYMLINK_NOFOLLOW);
}

HostResult<std::vector<std::string>> OpenFolder::names() const { return names_at(descriptor(), ".", 0); }

HostResult<HostPath> OpenFolder::link_target(std::string_view name) const {
  const std::string entry = TRY(entry_name(name));
  std::array<char, PATH_MAX> target{};
  const ssize_t length =
      TRY(system_call([&] { return ::readlinkat(descriptor(), entry.c_str(), target.data(), target.size()); }));
  return HostPath(std::string(target.data(), static_cast<size_t>(length)));
}

HostResult<OpenFolder> OpenFolder::folder(std::string_view name) const {
  return open_folder_at(descriptor(), TRY(entry_name(name)).c_str(), O_NOFOLLOW);
}

HostResult<ReadOnlyFile> OpenFolder::file(std::string_view name) const {
  const std::string entry = TRY(entry_name(name));
  // Held with O_PATH first, which does not wait on a FIFO, and then reopened from the descriptor,
  // so the name is looked up only once.
  const Descriptor held(
      TRY(system_call([&] { return ::openat(descriptor(), entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); })));
  return ReadOnlyFile::reopen(held.get());
}

HostResult<void> OpenFolder::create_folder(std::string_view name) const {
  const std::string entry = TRY(entry_name(name));
  TRY(system_call([&] { return ::mkdirat(descriptor(), entry.c_str(), kDefaultFolderMode); }));
  return {};
}

HostResult<OpenFolder> OpenFolder::make_or_reuse_folder(std::string_view name) const {
  // Creates first and asks afterwards: a check beforehand could be outdated by another process. A
  // taken name is no failure yet, as it may be a folder to reuse.
  if (const auto made = create_folder(name); !made && !made.error().is(std::errc::file_exists)) {
    return fail(made.error());
  }
  auto reused = folder(name);
  // These errors mean that a link or some other non-folder has the name. Others, such as a denied
  // permission, are passed on unchanged.
  if (!reused &&
      (reused.error().is(std::errc::not_a_directory) || reused.error().is(std::errc::too_many_symbolic_link_levels))) {
    return fail(HostError(std::errc::file_exists));
  }
  return reused;
}

HostResult<void> OpenFolder::remove_empty_folder(std::string_view name) const {
  const std::string entry = TRY(entry_name(name));
  // AT_REMOVEDIR makes this act as rmdir, which refuses a folder that still has entries.
  TRY(system_call([&] { return ::unlinkat(descriptor(), entry.c_str(), AT_REMOVEDIR); }));
  return {};
}

// A descriptor opened with O_PATH cannot be flushed: the folder is opened for reading once more, beneath itself.
HostResult<void> OpenFolder::flush() const {
  const Descriptor readable(
      TRY(system_call([&] { return ::openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); })));
  TRY(system_call([&] { return ::fsync(readable.get()); }));
  return {};
}

HostResult<void> OpenFolder::remove_file(std::string_view name) const {
  const std::string entry = TRY(entry_name(name));
  // Without AT_REMOVEDIR the call refuses folders.
  TRY(system_call([&] { return ::unlinkat(descriptor(), entry.c_str(), 0); }));
  return {};
}

HostResult<void> OpenFolder::remove_tree(std::string_view name) const {
  return remove_entry_at(descriptor(), TRY(entry_name(name)).c_str());
}

HostResult<void> OpenFolder::rename(std::string_view name, const OpenFolder& folder, std::string_view new_name,
                                    bool replace) const {
  const std::string from = TRY(entry_name(name));
  const std::string to = TRY(entry_name(new_name));
  return rename_at(descriptor(), from.c_str(), folder.descriptor(), to.c_str(), replace);
}

HostResult<void> OpenFolder::set_times(std::string_view name, const FileTimes& times) const {
  const std::string entry = TRY(entry_name(name));
  // utimensat expects the access time first and the modification time second.
  const std::array<timespec, 2> values{to_timespec(times.accessed), to_timespec(times.modified)};
  TRY(system_call([&] { return ::utimensat(descriptor(), entry.c_str(), values.data(), AT_SYMLINK_NOFOLLOW); }));
  return {};
}

// Climbs from this folder to the top of the tree. For a/b/c and the id of a, it compares c, then
// b, then a, and answers true. It goes by ".." of the open folder rather than by a path, so links
// and names play no part.
HostResult<bool> OpenFolder::lies_within(const FileId& id) const {
  OpenFolder current = TRY(duplicate());
  FileId current_id = TRY(current.describe()).id;
  for (size_t level = 0; level < kMaxAncestors; ++level) {
    if (current_id == id) return true;
    // Opened from the folder just compared, before that one is released by the assignment below.
    OpenFolder parent = TRY(open_folder_at(current.descriptor(), "..", 0));
    const FileId parent_id = TRY(parent.describe()).id;
    // The top of the tree is its own parent.
    if (parent_id == current_id) return false;
    current = std::move(parent);
    current_id = parent_id;
  }
  // Running out of levels proves neither answer, so it is an error and not false.
  return fail(HostError(std::errc::too_many_symbolic_link_levels));
}

HostResult<NameCase> OpenFolder::name_case() const {
  struct statfs file_system {};
  TRY(system_call([&] { return ::fstatfs(descriptor(), &file_system); }));
  const FileMetadata folder = TRY(describe());
  // Linux gives file systems without a block device, such as tmpfs or a network mount, device
  // numbers with major 0.
  NameCaseFacts facts{.file_system_type = static_cast<uint64_t>(file_system.f_type),
                      .on_block_device = major(folder.id.device) != 0};
  // The flag is read through a descriptor that may read, which this one, held for lookups alone, is not.
  const Descriptor readable(::openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  // An open or a query that fails for any reason not listed below leaves `casefolded` empty, and
  // `name_case_of` then judges by the type alone. A folder that may be searched but not read is
  // such a case.
  if (readable.is_open() && ::ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0) {
    facts.casefolded = (flags & FS_CASEFOLD_FL) != 0;
  } else if (readable.is_open() && (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL)) {
    facts.casefolded = false;  // the file system keeps no such flag
  }
  return name_case_of(facts);
}

std::optional<uint64_t> OpenFolder::available_space() const {
  struct statvfs status {};
  // File systems such as proc report zero blocks in total. That means no size is known, whereas
  // zero available bytes would read as a full disk.
  if (::fstatvfs(descriptor(), &status) != 0 || status.f_blocks == 0) return std::nullopt;
  // `f_bavail` leaves out the blocks reserved for the superuser and counts in units of `f_frsize`:
  // 1000 blocks of 4096 bytes give 4096000.
  return saturating_mul(status.f_bavail, status.f_frsize);
}

}  // namespace brackwen
