#include "support/host_files.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "brackwen-base/encoding.h"
#include "brackwen-base/sha256.h"

namespace brackwen::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

void check(bool succeeded, const std::string& what) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TempFolder::TempFolder(const fs::path& parent) {
  std::string name = fs::canonical(parent) / "brackwen-test-XXXXXX";
  check(::mkdtemp(name.data()) != nullptr, name);
  path_ = name;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void write_text(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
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

Tree tree_of(const fs::path& folder) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    std::string& description = tree[entry.path().lexically_relative(folder)];
    switch (entry.symlink_status().type()) {
      case fs::file_type::regular: description = read_text(entry.path()); break;
      case fs::file_type::directory: description = "<folder>"; break;
      case fs::file_type::symlink: description = "<link to " + fs::read_symlink(entry.path()).string() + ">"; break;
      default: description = "<special>";
    }
  }
  return tree;
}

OrdinaryUser::OrdinaryUser(const fs::path& own_folder) : was_root_(::geteuid() == 0) {
  if (!was_root_) return;
  check(::lchown(own_folder.c_str(), kNobody, kNobody) == 0, own_folder);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(own_folder)) {
    check(::lchown(entry.path().c_str(), kNobody, kNobody) == 0, entry.path());
  }
  check(::seteuid(kNobody) == 0, "seteuid");
}

OrdinaryUser::~OrdinaryUser() {
  if (was_root_ && ::seteuid(0) != 0) std::abort();
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  check(::getrlimit(RLIMIT_FSIZE, &before_) == 0, "getrlimit");
  const rlimit limit{bytes, before_.rlim_max};
  check(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
}

FileSizeLimit::~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }

}  // namespace brackwen::test
