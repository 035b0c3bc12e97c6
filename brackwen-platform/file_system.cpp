/*
 * Wraps path-based system calls so that failures come back as HostResult values, while the
 * yes-or-no queries turn any failure into false. Queries and folder makers rest on two metadata
 * lookups, one that follows links and one that examines the link itself.
 */
#include "brackwen-platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "brackwen-platform/folder_calls.h"
#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

// The process's umask narrows this: with 022 a new folder gets 0755.
constexpr mode_t kDefaultFolderMode = 0777;
constexpr mode_t kPrivateFolderMode = 0700;

bool leads_to(const HostPath& path, FileKind kind) {
  const auto found = metadata(path);
  return found && found->kind == kind;
}

HostResult<void> make_folder(const HostPath& path, mode_t mode) {
  const char* name = TRY(c_path(path));
  TRY(system_call([&] { return ::mkdir(name, mode); }));
  return {};
}

// Creating first leaves no gap between a check and the creation. What has the name is then
// examined without following links, so even a link to a folder is refused with file_exists.
HostResult<FileMetadata> make_or_reuse_folder(const HostPath& path, mode_t mode) {
  if (const auto made = make_folder(path, mode); !made && !made.error().is(std::errc::file_exists)) {
    return fail(made.error());
  }
  const FileMetadata found = TRY(link_metadata(path));
  if (found.kind != FileKind::Directory) return fail(HostError(std::errc::file_exists));
  return found;
}

}  // namespace

HostResult<FileMetadata> metadata(const HostPath& path) { return metadata_at(AT_FDCWD, TRY(c_path(path)), 0); }

HostResult<FileMetadata> link_metadata(const HostPath& path) {
  return metadata_at(AT_FDCWD, TRY(c_path(path)), AT_SYMLINK_NOFOLLOW);
}

bool is_file(const HostPath& path) { return leads_to(path, FileKind::File); }

bool is_folder(const HostPath& path) { return leads_to(path, FileKind::Directory); }

// Links are followed, so a link and its target count as the same file.
bool is_same_file(const HostPath& a, const HostPath& b) {
  const auto first = metadata(a);
  const auto second = metadata(b);
  return first && second && first->id == second->id;
}

// A dangling link counts as existing here, though is_file and is_folder deny it.
bool entry_exists(const HostPath& path) { return link_metadata(path).has_value(); }

HostResult<HostPath> read_link(const HostPath& path) {
  const char* name = TRY(c_path(path));
  std::array<char, PATH_MAX> target{};
  // readlink writes no terminating zero, so only the returned length marks the end.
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
  return names_at(AT_FDCWD, TRY(c_path(path)), 0);
}

// For a/b/c this tries a, then a/b, then a/b/c. Folders made before a failure stay, and an empty
// path succeeds without making any.
HostResult<void> create_folders(const HostPath& path) {
  HostPath reached;
  for (const HostPath& component : path) {
    reached /= component;
    if (is_folder(reached)) continue;
    // Somebody else may have created it in the meantime.
    if (auto made = make_folder(reached, kDefaultFolderMode); !made && !is_folder(reached)) return made;
  }
  return {};
}

HostResult<void> ensure_private_folder(const HostPath& path) {
  const FileMetadata found = TRY(make_or_reuse_folder(path, kPrivateFolderMode));
  if (!found.owned_by_user) return fail(HostError(std::errc::permission_denied));
  // A reused folder may have other bits, and the umask may have cleared some of a new one's.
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

// For a/link/ the file name is empty and parent_path gives a/link, which names the link itself.
HostResult<void> remove_tree(const HostPath& path) {
  // With a trailing slash the system would follow a link at the last component.
  const HostPath entry = path.has_filename() ? path : path.parent_path();
  return remove_entry_at(AT_FDCWD, TRY(c_path(entry)));
}

}  // namespace brackwen
