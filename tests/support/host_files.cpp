/*
 * Gives tests real files to work on, awkward host conditions to work under, and plain readings of
 * the result. The free functions write, read and time files, or turn a folder into a map that two
 * runs can compare. The classes each bind a condition to an object's lifetime: it is set up when
 * the object is made and undone by its destructor. DeepFolders goes from one open folder
 * descriptor to the next instead of handing the system a whole path.
 */
#include "support/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "brackwen-base/encoding.h"
#include "brackwen-base/sha256.h"

namespace brackwen::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Reads errno after the condition has been computed, so nothing that may change errno should run
// between the failing call and this one.
void check(bool succeeded, const std::string& what) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), what);
}

// Everything in the folder `folder`, which stays open, removed one folder at a time.
void remove_all_in(int folder) {
  // closedir() also closes the descriptor its stream was made from, so the stream gets a duplicate
  // and the caller's stays open.
  DIR* stream = ::fdopendir(::dup(folder));
  check(stream != nullptr, "fdopendir");
  // The names are collected before anything is removed, so the folder doesn't change under the
  // stream. The stream is also closed before the recursion, which leaves one descriptor held per
  // level.
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(stream)) {  // NOLINT(concurrency-mt-unsafe): one stream, one thread
    const std::string_view name = entry->d_name;
    struct stat status {};
    if (name == "." || name == "..") continue;
    // Without following links, a link to a folder counts as a plain entry: the link is unlinked
    // and its target stays untouched.
    check(::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0, entry->d_name);
    entries.emplace_back(name, S_ISDIR(status.st_mode));
  }
  ::closedir(stream);
  for (const auto& [name, is_folder] : entries) {
    if (is_folder) {
      const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      check(inner >= 0, name);
      // AT_REMOVEDIR refuses a folder that still holds something, so the contents go first.
      remove_all_in(inner);
      ::close(inner);
    }
    check(::unlinkat(folder, name.c_str(), is_folder ? AT_REMOVEDIR : 0) == 0, name);
  }
}

}  // namespace

TempFolder::TempFolder(const fs::path& parent) {
  // Resolving the parent first means path() has no links in its parent part. mkdtemp() then
  // replaces the six X characters inside this same string.
  std::string name = fs::canonical(parent) / "brackwen-test-XXXXXX";
  check(::mkdtemp(name.data()) != nullptr, name);
  path_ = name;
}

TempFolder::~TempFolder() {
  // With an error code to fill, remove_all() reports failures there instead of throwing out of a
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void write_text(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  // The flush pushes buffered bytes out now; a failure in the stream's own destructor would go
  // unnoticed.
  check(static_cast<bool>(file << content << std::flush), path);
}

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  check(file.is_open(), path);
  std::ostringstream content;
  content << file.rdbuf();
  return std::move(content).str();
}

std::string sha256_of_file(const fs::path& path) { return hex_lower(sha256(brackwen::bytes_of(read_text(path)))); }

// Alternates between the next data and the next hole, and the end of the file counts as a hole.
// Data in bytes 0 to 4095 and 8192 to 12287 gives {0, 4096} and {8192, 4096}, where the file
// system keeps such holes.
std::vector<std::pair<uint64_t, uint64_t>> data_stretches(const fs::path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) throw std::system_error(errno, std::generic_category(), path.string());
  std::vector<std::pair<uint64_t, uint64_t>> found;
  for (off_t offset = 0;;) {
    const off_t data = ::lseek(file, offset, SEEK_DATA);
    // SEEK_DATA fails once no data follows the offset, which is the normal way out. An empty file
    // gives an empty list.
    if (data < 0) break;
    offset = ::lseek(file, data, SEEK_HOLE);
    found.emplace_back(data, offset - data);
  }
  ::close(file);
  return found;
}

EntryTimes times_of(const fs::path& path) {
  constexpr uint64_t kSecond = 1'000'000'000;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), path.string());
  return {status.st_mtim.tv_sec * kSecond + status.st_mtim.tv_nsec,
          status.st_atim.tv_sec * kSecond + status.st_atim.tv_nsec};
}

void set_times(const fs::path& path, const EntryTimes& times) {
  constexpr uint64_t kSecond = 1'000'000'000;
  const auto spec = [](uint64_t time) {
    // 1'500'000'000 becomes 1 second and 500'000'000 nanoseconds; the remainder stays below one
    // second, as utimensat() demands.
    return timespec{static_cast<time_t>(time / kSecond), static_cast<long>(time % kSecond)};
  };
  // utimensat() takes the access time first, the reverse of the order in EntryTimes.
  const std::array<timespec, 2> values{spec(times.accessed), spec(times.modified)};
  if (::utimensat(AT_FDCWD, path.c_str(), values.data(), AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::system_error(errno, std::generic_category(), path.string());
  }
}

Tree tree_of(const fs::path& folder) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    std::string& description = tree[entry.path().lexically_relative(folder)];
    // The entry's own type is asked for, so a link is described by its target's path and never
    // read through. The iterator doesn't descend into linked folders either.
    switch (entry.symlink_status().type()) {
      case fs::file_type::regular: description = read_text(entry.path()); break;
      case fs::file_type::directory: description = "<folder>"; break;
      case fs::file_type::symlink: description = "<link to " + fs::read_symlink(entry.path()).string() + ">"; break;
      default: description = "<special>";
    }
  }
  return tree;
}

// Ownership is handed over before the switch, because the ordinary user could not give files away.
// Only the effective id changes, which lets the destructor return to root. Without root at the
// start, both do nothing.
OrdinaryUser::OrdinaryUser(const fs::path& own_folder) : was_root_(::geteuid() == 0) {
  if (!was_root_) return;
  check(::lchown(own_folder.c_str(), kNobody, kNobody) == 0, own_folder);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(own_folder)) {
    check(::lchown(entry.path().c_str(), kNobody, kNobody) == 0, entry.path());
  }
  check(::seteuid(kNobody) == 0, "seteuid");
}

OrdinaryUser::~OrdinaryUser() {
  // A destructor can't report the failure, and going on would run later tests as the wrong user.
  if (was_root_ && ::seteuid(0) != 0) std::abort();
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  // The signal's default action ends the process; ignored, the write returns an error that the
  // tested code can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  check(::getrlimit(RLIMIT_FSIZE, &before_) == 0, "getrlimit");
  // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft one
  // again without privileges.
  const rlimit limit{bytes, before_.rlim_max};
  check(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
}

FileSizeLimit::~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }

DeepFolders::DeepFolders(const fs::path& parent, size_t depth, size_t width) : parent_(parent) {
  // The destructor takes the first name, so there must be one.
  if (depth == 0) throw std::invalid_argument("no folders");
  int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(folder >= 0, parent);
  for (size_t level = 1; level <= depth; ++level) {
    std::string name = std::to_string(level);
    // Level 12 at width 5 is named "nnn12". `width` must be at least the number of digits in
    // `depth`.
    name.insert(0, width - name.size(), 'n');
    check(::mkdirat(folder, name.c_str(), 0755) == 0, name);
    // Each step opens the inner folder relative to the outer one and then closes the outer, so the
    // depth costs no extra descriptors.
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    check(inner >= 0, name);
    folder = inner;
    names_.push_back(std::move(name));
  }
  ::close(folder);
}

DeepFolders::~DeepFolders() {
  const int top = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return;
  // Only the first folder is emptied and removed; whatever else `parent` holds stays.
  const int first = ::openat(top, names_.front().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (first >= 0) {
    remove_all_in(first);
    ::close(first);
    ::unlinkat(top, names_.front().c_str(), AT_REMOVEDIR);
  }
  ::close(top);
}

std::string DeepFolders::path() const {
  std::string path;
  for (const std::string& name : names_) path += "/" + name;
  return path.empty() ? "/" : path;
}

// The caller owns the returned descriptor and must close it.
int DeepFolders::open_deepest() const {
  int folder = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(folder >= 0, parent_);
  for (const std::string& name : names_) {
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    check(inner >= 0, name);
    folder = inner;
  }
  return folder;
}

void DeepFolders::write_text(std::string_view name, std::string_view content) const {
  const int folder = open_deepest();
  const int file = ::openat(folder, std::string(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(folder);
  check(file >= 0, std::string(name));
  // One call has to take the whole content; a short write counts as a failure.
  const bool written = ::write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(file);
  check(written, std::string(name));
}

std::string DeepFolders::read_text(std::string_view name) const {
  const int folder = open_deepest();
  const int file = ::openat(folder, std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  ::close(folder);
  check(file >= 0, std::string(name));
  std::string content;
  std::array<char, 4096> chunk{};
  for (ssize_t got = 0; (got = ::read(file, chunk.data(), chunk.size())) > 0;) content.append(chunk.data(), got);
  ::close(file);
  return content;
}

std::unique_ptr<OverlayWithAFailingEntry> OverlayWithAFailingEntry::make(const fs::path& base, size_t good_files) {
  for (const char* part : {"lower", "upper", "work", "merged"}) fs::create_directories(base / part);
  for (size_t i = 0; i < good_files; ++i) write_text(base / "upper" / fmt::format("good-{:04}.txt", i), "good");
  write_text(base / "upper/bad.txt", "never served");
  // This must be set before the mount. It marks the upper file as metadata only, so the overlay
  // looks for its data in the lower folder, which is empty. Setting a "trusted." attribute needs
  // privileges, hence the null result without them.
  if (::setxattr((base / "upper/bad.txt").c_str(), "trusted.overlay.metacopy", "", 0, 0) != 0) return nullptr;
  const std::string options = fmt::format("lowerdir={},upperdir={},workdir={},metacopy=on", (base / "lower").native(),
                                          (base / "upper").native(), (base / "work").native());
  if (::mount("overlay", (base / "merged").c_str(), "overlay", 0, options.c_str()) != 0) return nullptr;
  // The object takes over the mount before the probe below, so returning null from there unmounts
  // it again.
  auto overlay = std::unique_ptr<OverlayWithAFailingEntry>(new OverlayWithAFailingEntry(base / "merged"));
  struct stat status {};
  // Accepts the overlay only if describing the entry really fails with EIO, since that depends on
  // the kernel.
  if (::stat((base / "merged/bad.txt").c_str(), &status) == 0 || errno != EIO) return nullptr;
  return overlay;
}

// A lazy unmount succeeds even while something inside is still open.
OverlayWithAFailingEntry::~OverlayWithAFailingEntry() { ::umount2(path_.c_str(), MNT_DETACH); }

}  // namespace brackwen::test
