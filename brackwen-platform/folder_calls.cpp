#include "brackwen-platform/folder_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>

#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::File;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  if (S_ISBLK(mode) || S_ISCHR(mode)) return FileKind::Device;
  return FileKind::Other;
}

Timestamp timestamp_of(const statx_timestamp& time) { return {time.tv_sec, time.tv_nsec}; }

using FolderStream = std::unique_ptr<DIR, int (*)(DIR*)>;

HostResult<FolderStream> open_stream(int parent, const char* name, int flags) {
  const int descriptor =
      TRY(system_call([&] { return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags); }));
  FolderStream folder(::fdopendir(descriptor), ::closedir);
  if (folder) return folder;
  const HostError error = HostError::last();
  ::close(descriptor);
  return fail(error);
}

HostResult<std::vector<std::string>> read_names(DIR* folder) {
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(folder);  // NOLINT(concurrency-mt-unsafe): each stream is read by one thread
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return fail(HostError::last());
  return names;
}

}  // namespace

HostResult<std::string> entry_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != name.npos) {
    return fail(HostError(std::errc::invalid_argument));
  }
  return std::string(name);
}

HostResult<FileMetadata> metadata_at(int folder, const char* name, int flags) {
  struct statx status {};
  TRY(system_call([&] { return ::statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &status); }));
  return FileMetadata{
      .kind = kind_of(status.stx_mode),
      .id = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino},
      .size = status.stx_size,
      .permissions = status.stx_mode & 0777U,
      .owned_by_user = status.stx_uid == ::geteuid(),
      .created = (status.stx_mask & STATX_BTIME) != 0 ? std::optional(timestamp_of(status.stx_btime)) : std::nullopt,
      .modified = timestamp_of(status.stx_mtime),
      .changed = timestamp_of(status.stx_ctime),
      .accessed = timestamp_of(status.stx_atime),
  };
}

HostResult<std::vector<std::string>> names_at(int folder, const char* name, int flags) {
  const FolderStream stream = TRY(open_stream(folder, name, flags));
  return read_names(stream.get());
}

// Works from open folders, so a folder that is swapped for a link half-way cannot lead the removal elsewhere. The limit
// on open descriptors ends a very deep recursion with an error.
HostResult<void> remove_entry_at(int parent, const char* name) {
  if (const auto folder = open_stream(parent, name, O_NOFOLLOW)) {
    for (const std::string& child : TRY(read_names(folder->get()))) {
      const auto removed = remove_entry_at(::dirfd(folder->get()), child.c_str());
      if (!removed && !removed.error().is_not_found()) return removed;
    }
    TRY(system_call([&] { return ::unlinkat(parent, name, AT_REMOVEDIR); }));
  } else if (folder.error().is(std::errc::not_a_directory) ||
             folder.error().is(std::errc::too_many_symbolic_link_levels)) {
    TRY(system_call([&] { return ::unlinkat(parent, name, 0); }));
  } else {
    return fail(folder.error());
  }
  return {};
}

HostResult<void> rename_at(int from_folder, const char* from, int to_folder, const char* to, bool replace) {
  if (replace) {
    TRY(system_call([&] { return ::renameat(from_folder, from, to_folder, to); }));
    return {};
  }
  const auto renamed = system_call([&] { return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE); });
  if (renamed) return {};
  if (!renamed.error().is(std::errc::invalid_argument)) return fail(renamed.error());

  // Network and user-space file systems may lack the flag. A new link refuses a taken name as surely. Where there is
  // none either (a folder never has one), looking first and renaming then could replace what arrived in between: that
  // is refused.
  const auto linked = system_call([&] { return ::linkat(from_folder, from, to_folder, to, 0); });
  if (linked) {
    TRY(system_call([&] { return ::unlinkat(from_folder, from, 0); }));
    return {};
  }
  if (linked.error().is(std::errc::file_exists)) return fail(linked.error());
  return fail(HostError(std::errc::operation_not_supported));
}

}  // namespace brackwen
