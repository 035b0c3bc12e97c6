#include "brackwen-platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "brackwen-base/checked.h"
#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

constexpr mode_t kDefaultFolderMode = 0777;
constexpr mode_t kPrivateFolderMode = 0700;

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::File;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  if (S_ISBLK(mode) || S_ISCHR(mode)) return FileKind::Device;
  return FileKind::Other;
}

Timestamp timestamp_of(const statx_timestamp& time) { return {time.tv_sec, time.tv_nsec}; }

HostResult<FileMetadata> read_metadata(const HostPath& path, int flags) {
  const char* name = TRY(c_path(path));
  struct statx status {};
  TRY(system_call([&] { return ::statx(AT_FDCWD, name, flags, STATX_BASIC_STATS | STATX_BTIME, &status); }));
  return FileMetadata{
      .kind = kind_of(status.stx_mode),
      .id = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino},
      .size = status.stx_size,
      .permissions = status.stx_mode & 0777U,
      .owned_by_user = status.stx_uid == ::geteuid(),
      .created = (status.stx_mask & STATX_BTIME) != 0 ? std::optional(timestamp_of(status.stx_btime)) : std::nullopt,
      .modified = timestamp_of(status.stx_mtime),
      .accessed = timestamp_of(status.stx_atime),
  };
}

bool leads_to(const HostPath& path, FileKind kind) {
  const auto found = metadata(path);
  return found && found->kind == kind;
}

HostResult<void> make_folder(const HostPath& path, mode_t mode) {
  const char* name = TRY(c_path(path));
  TRY(system_call([&] { return ::mkdir(name, mode); }));
  return {};
}

HostResult<FileMetadata> make_or_reuse_folder(const HostPath& path, mode_t mode) {
  if (const auto made = make_folder(path, mode); !made && !made.error().is(std::errc::file_exists)) {
    return fail(made.error());
  }
  const FileMetadata found = TRY(link_metadata(path));
  if (found.kind != FileKind::Directory) return fail(HostError(std::errc::file_exists));
  return found;
}

using OpenFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

HostResult<OpenFolder> open_folder(int parent, const char* name, int flags) {
  const int descriptor =
      TRY(system_call([&] { return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags); }));
  OpenFolder folder(::fdopendir(descriptor), ::closedir);
  if (folder) return folder;
  const HostError error = HostError::last();
  ::close(descriptor);
  return fail(error);
}

HostResult<std::vector<std::string>> read_names(DIR* folder) {
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return fail(HostError::last());
  return names;
}

// Works from open folders, so a folder that is swapped for a link half-way cannot lead the removal elsewhere. The limit
// on open descriptors ends a very deep recursion with an error.
HostResult<void> remove_entry(int parent, const char* name) {
  if (const auto folder = open_folder(parent, name, O_NOFOLLOW)) {
    for (const std::string& child : TRY(read_names(folder->get()))) {
      const auto removed = remove_entry(::dirfd(folder->get()), child.c_str());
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

}  // namespace

HostResult<FileMetadata> metadata(const HostPath& path) { return read_metadata(path, 0); }

HostResult<FileMetadata> link_metadata(const HostPath& path) { return read_metadata(path, AT_SYMLINK_NOFOLLOW); }

bool is_file(const HostPath& path) { return leads_to(path, FileKind::File); }

bool is_folder(const HostPath& path) { return leads_to(path, FileKind::Directory); }

bool is_same_file(const HostPath& a, const HostPath& b) {
  const auto first = metadata(a);
  const auto second = metadata(b);
  return first && second && first->id == second->id;
}

bool entry_exists(const HostPath& path) { return link_metadata(path).has_value(); }

HostResult<HostPath> read_link(const HostPath& path) {
  const char* name = TRY(c_path(path));
  std::array<char, PATH_MAX> target{};
  const ssize_t length = TRY(system_call([&] { return ::readlink(name, target.data(), target.size()); }));
  return HostPath(std::string(target.data(), static_cast<size_t>(length)));
}

HostResult<HostPath> canonical_path(const HostPath& path) {
  const char* name = TRY(c_path(path));
  std::array<char, PATH_MAX> resolved{};
  if (::realpath(name, resolved.data()) == nullptr) return fail(HostError::last());
  return HostPath(resolved.data());
}

HostResult<std::vector<std::string>> list_folder(const HostPath& path) {
  const char* name = TRY(c_path(path));
  const OpenFolder folder = TRY(open_folder(AT_FDCWD, name, 0));
  return read_names(folder.get());
}

HostResult<void> create_folder(const HostPath& path) { return make_folder(path, kDefaultFolderMode); }

HostResult<void> create_folders(const HostPath& path) {
  HostPath reached;
  for (const HostPath& component : path) {
    reached /= component;
    if (is_folder(reached)) continue;
    // Somebody else may have created it in the meantime.
    if (auto made = create_folder(reached); !made && !is_folder(reached)) return made;
  }
  return {};
}

HostResult<void> ensure_real_folder(const HostPath& path) {
  TRY(make_or_reuse_folder(path, kDefaultFolderMode));
  return {};
}

HostResult<void> ensure_private_folder(const HostPath& path) {
  const FileMetadata found = TRY(make_or_reuse_folder(path, kPrivateFolderMode));
  if (!found.owned_by_user) return fail(HostError(std::errc::permission_denied));
  if (found.permissions != kPrivateFolderMode) {
    TRY(system_call([&] { return ::chmod(path.c_str(), kPrivateFolderMode); }));
  }
  return {};
}

HostResult<void> remove_file(const HostPath& path) {
  const char* name = TRY(c_path(path));
  TRY(system_call([&] { return ::unlink(name); }));
  return {};
}

HostResult<void> remove_tree(const HostPath& path) {
  // With a trailing slash the system would follow a link at the last component.
  const HostPath entry = path.has_filename() ? path : path.parent_path();
  return remove_entry(AT_FDCWD, TRY(c_path(entry)));
}

HostResult<void> rename_replacing(const HostPath& from, const HostPath& to) {
  const char* old_name = TRY(c_path(from));
  const char* new_name = TRY(c_path(to));
  TRY(system_call([&] { return ::rename(old_name, new_name); }));
  return {};
}

HostResult<void> rename_without_replacing(const HostPath& from, const HostPath& to) {
  const char* old_name = TRY(c_path(from));
  const char* new_name = TRY(c_path(to));
  const auto renamed =
      system_call([&] { return ::renameat2(AT_FDCWD, old_name, AT_FDCWD, new_name, RENAME_NOREPLACE); });
  if (renamed) return {};
  if (!renamed.error().is(std::errc::invalid_argument)) return fail(renamed.error());

  // Network and user-space file systems may lack the flag; there, looking first is the best that can be done.
  if (entry_exists(to)) return fail(HostError(std::errc::file_exists));
  return rename_replacing(from, to);
}

std::optional<uint64_t> available_space(const HostPath& path) {
  struct statvfs status {};
  if (!c_path(path) || ::statvfs(path.c_str(), &status) != 0 || status.f_blocks == 0) return std::nullopt;
  return saturating_mul(status.f_bavail, status.f_frsize);
}

}  // namespace brackwen
