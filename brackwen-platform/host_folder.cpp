/*
 * Resolves names beneath a folder held open and returns entries that are held open too. `find`
 * splits a path in two: `reach_folder` opens all but the last name, through `kernel_reach` or,
 * where that has no answer, `walk_folder`, and `take_last` then opens the last name without
 * following it. A link that is to be followed goes to `follow_link`, which accepts its end only
 * after `holds` has placed it inside the root. The walk uses `take_last` for each name, so both
 * routes end in the same checks. The lookups share one process-wide flag, which turns the kernel
 * route off for good.
 */
#include "brackwen-platform/host_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>

#include "brackwen-platform/folder_calls.h"
#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

// STATX_MNT_ID_UNIQUE: a mount number never reused while the system runs, unlike the plain one, which kernels without
// it answer instead.
constexpr unsigned kUniqueMountId = 0x4000U;

// As many as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;
// A rename anywhere on the system makes the kernel give up a lookup beneath a folder, to be asked again.
constexpr int kKernelAttempts = 8;

// Set by `kernel_reach` and never cleared, so one refusal sends the later lookups of every
// `HostFolder` straight to the walk. Atomic because lookups may run on several threads.
std::atomic<bool> kernel_lacks_lookup = false;

// O_PATH only locates the entry, so a FIFO or device is not really opened and cannot block. With
// O_NOFOLLOW added, a link yields a descriptor of the link itself.
HostResult<Descriptor> open_path_at(int folder, const char* name, int flags) {
  return Descriptor(TRY(system_call([&] { return ::openat(folder, name, O_PATH | O_CLOEXEC | flags); })));
}

HostResult<FileMetadata> describe(const Descriptor& entry) { return metadata_at(entry.get(), "", AT_EMPTY_PATH); }

// The file system's own name for the folder, made for file servers, which must tell a removed file from one that took
// its number later: with the number, a generation that changes then.
std::string handle_of(const OpenFolder& folder) {
  // `file_handle` ends in an array of open length, so the buffer holds the header plus the largest
  // handle, aligned for the header.
  alignas(file_handle) std::array<unsigned char, sizeof(file_handle) + MAX_HANDLE_SZ> buffer{};
  auto* handle = reinterpret_cast<file_handle*>(buffer.data());
  // Read by the kernel as the room available, then overwritten with the size used.
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  // A file system without handles is no error: the string stays empty and the identity rests on
  // its other fields.
  if (::name_to_handle_at(folder.descriptor(), "", handle, &mount, AT_EMPTY_PATH) != 0) return {};
  // The type goes in front so that equal bytes of two handle types still differ. The bytes are
  // binary and may include NUL.
  std::string bytes = std::to_string(handle->handle_type) + ':';
  bytes.append(reinterpret_cast<const char*>(handle->f_handle), std::min<size_t>(handle->handle_bytes, MAX_HANDLE_SZ));
  return bytes;
}

HostResult<HostPath> read_link_at(int entry) {
  std::array<char, PATH_MAX> target{};
  // An empty name makes the call read the link that `entry` holds, so a link swapped in under the
  // same name is not read. The result has no closing NUL; only `length` bounds it.
  const ssize_t length = TRY(system_call([&] { return ::readlinkat(entry, "", target.data(), target.size()); }));
  return HostPath(std::string(target.data(), static_cast<size_t>(length)));
}

// {"a", "b"} becomes "a/b", and no names give "". Names are not checked here: one that holds a
// slash would count as several.
std::string joined(std::span<const std::string> names) {
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

/// The kernel's lookup beneath `from`; none when it cannot say, and the walk must.
std::optional<HostResult<OpenFolder>> kernel_reach(const OpenFolder& from, const std::string& path) {
  // RESOLVE_BENEATH rejects any step above `from`, whether by ".." or by a link, and
  // RESOLVE_NO_MAGICLINKS rejects the links in /proc that jump straight to an open file.
  open_how how{
      .flags = O_PATH | O_DIRECTORY | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS};
  for (int attempt = 0; attempt < kKernelAttempts; ++attempt) {
    const long opened = ::syscall(SYS_openat2, from.descriptor(), path.c_str(), &how, sizeof how);
    if (opened >= 0) return OpenFolder(Descriptor(static_cast<int>(opened)));
    // Three outcomes: ask again, hand over to the walk with `nullopt`, or fail for good. A missing
    // folder (ENOENT) takes the default branch, so the walk does not repeat the search.
    switch (errno) {
      case EINTR:
      case EAGAIN: continue;
      case ENOSYS:
      case E2BIG: kernel_lacks_lookup = true; return std::nullopt;
      // A link that leaves `from`, or one written as an absolute path, may still lead inside the root.
      case EXDEV:
      case ELOOP:
      case EPERM:
      // Past PATH_MAX the kernel takes no path at all; the walk has no such limit.
      case ENAMETOOLONG: return std::nullopt;
      default: return fail(HostError::last());
    }
  }
  return std::nullopt;
}

}  // namespace

HostResult<FolderIdentity> identity_of(const OpenFolder& folder) {
  struct statx status {};
  TRY(system_call([&] {
    return ::statx(folder.descriptor(), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME | kUniqueMountId, &status);
  }));
  FolderIdentity identity{.id = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino},
                          .handle = handle_of(folder)};
  // The mask tells which fields the kernel filled in. Without this test, a zero birth time would
  // pass for a real one.
  if ((status.stx_mask & STATX_BTIME) != 0)
    identity.created = Timestamp{status.stx_btime.tv_sec, status.stx_btime.tv_nsec};
  if ((status.stx_mask & (kUniqueMountId | STATX_MNT_ID)) != 0) identity.mount = status.stx_mnt_id;
  return identity;
}

HostResult<OpenFolder> HostEntry::open_folder() const {
  if (!exists()) return fail(HostError(std::errc::no_such_file_or_directory));
  if (metadata_.kind != FileKind::Directory) return fail(HostError(std::errc::not_a_directory));
  // Duplicates the held descriptor instead of opening the name again, so the result is the folder
  // that `metadata_` describes.
  return OpenFolder(Descriptor(TRY(system_call([&] { return ::fcntl(entry_.get(), F_DUPFD_CLOEXEC, 0); }))));
}

HostResult<ReadOnlyFile> HostEntry::open_file() const {
  if (!exists()) return fail(HostError(std::errc::no_such_file_or_directory));
  return ReadOnlyFile::reopen(entry_.get());
}

HostResult<HostPath> HostEntry::link_target() const {
  // Only an entry taken with `LastLink::Keep` can have the kind `Link`, since `follow_link` stores
  // nothing but the end of a chain.
  if (!exists() || metadata_.kind != FileKind::Link) return fail(HostError(std::errc::invalid_argument));
  return read_link_at(entry_.get());
}

HostResult<HostPath> HostEntry::current_path() const {
  if (!exists()) return fail(HostError(std::errc::no_such_file_or_directory));
  // The kernel keeps this link up to date with renames, so it needs /proc to be mounted. The
  // answer can be outdated as soon as it is returned.
  return read_link(HostPath(fmt::format("/proc/self/fd/{}", entry_.get())));
}

HostFolder::HostFolder(OpenFolder folder, FolderIdentity identity, Options options)
    : folder_(std::move(folder)), identity_(std::move(identity)), options_(options) {}

HostResult<HostFolder> HostFolder::open(const HostPath& path, Options options) {
  OpenFolder folder = TRY(OpenFolder::open(path));
  // Taken from the open folder, not from `path`, so both describe one folder even if the path
  // changes hands between the two calls.
  FolderIdentity identity = TRY(identity_of(folder));
  return HostFolder(std::move(folder), std::move(identity), options);
}

HostResult<HostEntry> HostFolder::root() const {
  HostEntry entry;
  entry.entry_ = Descriptor(TRY(system_call([&] { return ::fcntl(folder_.descriptor(), F_DUPFD_CLOEXEC, 0); })));
  entry.metadata_ = TRY(describe(entry.entry_));
  return entry;
}

HostResult<HostEntry> HostFolder::find(std::span<const std::string> names, LastLink last, const HostEntry* from) const {
  std::optional<OpenFolder> start;
  if (from != nullptr) start = TRY(from->open_folder());
  if (names.empty()) {
    if (from == nullptr) return root();
    HostEntry entry;
    entry.entry_ = Descriptor(TRY(system_call([&] { return ::fcntl(start->descriptor(), F_DUPFD_CLOEXEC, 0); })));
    entry.metadata_ = from->metadata_;
    return entry;
  }
  // For {"a", "b", "c"} this opens a/b, and `take_last` then looks up "c" there.
  OpenFolder parent = TRY(reach_folder(start ? *start : folder_, names.first(names.size() - 1)));
  return take_last(std::move(parent), names.back(), last);
}

HostResult<OpenFolder> HostFolder::reach_folder(const OpenFolder& from, std::span<const std::string> names) const {
  if (names.empty()) return from.duplicate();
  if (options_.kernel_lookup && !kernel_lacks_lookup) {
    // Must come before joining: in a joined path, ".." or a name with a slash would be read as
    // steps of its own.
    for (const std::string& name : names) TRY(entry_name(name));
    if (auto reached = kernel_reach(from, joined(names))) return std::move(*reached);
  }
  return walk_folder(from, names);
}

HostResult<OpenFolder> HostFolder::walk_folder(const OpenFolder& from, std::span<const std::string> names) const {
  OpenFolder current = TRY(from.duplicate());
  for (const std::string& name : names) {
    // `current` is given away here and set anew below. Following each name through `take_last`
    // puts every link on the way through the check in `follow_link`.
    HostEntry entry = TRY(take_last(std::move(current), name, LastLink::Follow));
    if (!entry.exists()) return fail(HostError(std::errc::no_such_file_or_directory));
    current = TRY(entry.open_folder());
  }
  return current;
}

HostResult<HostEntry> HostFolder::entry_in(const OpenFolder& folder, std::string_view name, LastLink last) const {
  // `take_last` keeps the parent it is given inside the entry, so it gets a handle of its own.
  return take_last(TRY(folder.duplicate()), name, last);
}

HostResult<HostEntry> HostFolder::take_last(OpenFolder parent, std::string_view name, LastLink last) const {
  HostEntry entry;
  entry.name_ = TRY(entry_name(name));
  auto found = open_path_at(parent.descriptor(), entry.name_.c_str(), O_NOFOLLOW);
  // Only this error means a free name. The entry then comes back with its name and parent but
  // nothing open, which lets a caller create it.
  if (!found && !found.error().is(std::errc::no_such_file_or_directory)) return fail(found.error());
  if (found) {
    const FileMetadata metadata = TRY(describe(*found));
    if (metadata.kind == FileKind::Link && last == LastLink::Follow) {
      // `follow_link` replaces its folder as it moves along a chain, while the entry must keep the
      // folder of the first link. Hence the duplicate.
      TRY(follow_link(TRY(parent.duplicate()), std::move(*found), entry));
      entry.followed_link_ = true;
    } else {
      entry.entry_ = std::move(*found);
      entry.metadata_ = metadata;
    }
  }
  entry.parent_ = std::move(parent);
  return entry;
}

// The link's target is looked up by the kernel as any path would be, except its last name, so that whatever it leads
// to is held open and judged by where it lies before anything goes through it. A link that leads nowhere leaves the
// entry missing.
HostResult<void> HostFolder::follow_link(OpenFolder folder, Descriptor link, HostEntry& entry) const {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    std::string target = TRY(read_link_at(link.get())).native();
    if (target.empty()) return {};
    // A trailing slash demands a folder: "d/" is looked up as "d" and its kind checked below. A
    // lone "/" stays whole.
    const bool folder_only = target.size() > 1 && target.ends_with('/');
    while (target.size() > 1 && target.ends_with('/')) target.pop_back();

    const size_t slash = target.rfind('/');
    // "../x/f" splits into "../x" and "f", "/etc" into "/" and "etc", and "f" into "" and "f". For
    // "/" the last name is empty and becomes "." further down.
    const std::string head = slash == std::string::npos ? "" : target.substr(0, slash == 0 ? 1 : slash);
    std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
    // A relative head starts at the folder that holds the link. For an absolute one, openat
    // ignores the descriptor and starts at the system's root.
    auto at = head.empty() ? folder.duplicate()
                           : open_path_at(folder.descriptor(), head.c_str(), O_DIRECTORY).transform([](Descriptor d) {
                               return OpenFolder(std::move(d));
                             });
    if (!at && at.error().is_not_found()) return {};
    if (!at) return fail(at.error());
    if (last.empty()) last = ".";

    auto found = open_path_at(at->descriptor(), last.c_str(), O_NOFOLLOW);
    if (!found && found.error().is_not_found()) return {};
    if (!found) return fail(found.error());
    const FileMetadata metadata = TRY(describe(*found));
    if (metadata.kind == FileKind::Link) {
      // The next link's target is relative to the folder where that link lies, so both move on
      // together.
      folder = std::move(*at);
      link = std::move(*found);
      continue;
    }
    if (folder_only && metadata.kind != FileKind::Directory) return fail(HostError(std::errc::not_a_directory));

    const bool is_folder = metadata.kind == FileKind::Directory;
    // A folder is judged by itself, because its holder can mislead: a link to ".." in the root is
    // found from the root, yet leads above it. Anything else lies where `at` lies.
    const bool inside =
        is_folder ? TRY(holds(OpenFolder(TRY(open_path_at(found->get(), ".", O_DIRECTORY))))) : TRY(holds(*at));
    if (!inside) return fail(HostError(std::errc::cross_device_link));
    entry.entry_ = std::move(*found);
    entry.metadata_ = metadata;
    return {};
  }
  return fail(HostError(std::errc::too_many_symbolic_link_levels));
}

std::optional<FileKind> HostFolder::kind_anywhere(std::span<const std::string> names, LastLink last) const {
  const std::string path = names.empty() ? "." : joined(names);
  // `c_str` would end at the NUL, so "a\0b" would be answered with the kind of "a".
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const int flags = last == LastLink::Keep ? AT_SYMLINK_NOFOLLOW : 0;
  const auto found = metadata_at(folder_.descriptor(), path.c_str(), flags);
  return found ? std::optional(found->kind) : std::nullopt;
}

}  // namespace brackwen
