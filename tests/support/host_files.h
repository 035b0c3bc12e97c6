#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// The host's files as tests see them: through the standard library, not through the code under test.

namespace brackwen::test {

/// A new empty folder that is removed with all it holds.
class TempFolder {
 public:
  explicit TempFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

/// Creates missing parent folders.
void write_text(const std::filesystem::path& path, std::string_view content);
std::string read_text(const std::filesystem::path& path);
std::string sha256_of_file(const std::filesystem::path& path);

/// Everything below a folder by relative path: a file's content, "<folder>", "<link to TARGET>" or "<special>".
using Tree = std::map<std::string, std::string>;
Tree tree_of(const std::filesystem::path& folder);

/// While it lives, permission bits bind this process even when it runs as root.
class OrdinaryUser {
 public:
  /// `own_folder` and all it holds become the user's.
  explicit OrdinaryUser(const std::filesystem::path& own_folder);
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;
  ~OrdinaryUser();

 private:
  bool was_root_;
};

/// While it lives, a write that takes a file past `bytes` fails, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit();

 private:
  rlimit before_{};
};

}  // namespace brackwen::test
