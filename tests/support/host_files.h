#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

/// Where a file holds data, by offset and length, as the host tells it; the rest of it is holes.
std::vector<std::pair<uint64_t, uint64_t>> data_stretches(const std::filesystem::path& path);

/// Of the entry itself, in nanoseconds since 1970.
struct EntryTimes {
  uint64_t modified = 0;
  uint64_t accessed = 0;
  bool operator==(const EntryTimes&) const = default;
};
EntryTimes times_of(const std::filesystem::path& path);
void set_times(const std::filesystem::path& path, const EntryTimes& times);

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

/// Folders nested `depth` deep in `parent`, each name `width` bytes long: their path is longer than the system takes
/// whole, so they are made, read and removed, when this goes, one folder at a time.
class DeepFolders {
 public:
  DeepFolders(const std::filesystem::path& parent, size_t depth, size_t width);
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;
  ~DeepFolders();

  /// Of the deepest folder, below `parent`: "/" and the names.
  std::string path() const;
  const std::vector<std::string>& names() const { return names_; }

  /// Of a file in the deepest folder.
  void write_text(std::string_view name, std::string_view content) const;
  std::string read_text(std::string_view name) const;

 private:
  /// The deepest folder, open for reading.
  int open_deepest() const;

  std::filesystem::path parent_;
  std::vector<std::string> names_;
};

/// A folder of its own file system that lists "bad.txt" beside `good_files` files named "good-NNNN.txt", and fails with
/// EIO to describe it, as a disk that fails under a single entry does: an overlay whose upper file claims its data lies
/// in a lower layer that does not hold it. Absent where this process may not mount.
class OverlayWithAFailingEntry {
 public:
  static std::unique_ptr<OverlayWithAFailingEntry> make(const std::filesystem::path& base, size_t good_files);
  OverlayWithAFailingEntry(const OverlayWithAFailingEntry&) = delete;
  OverlayWithAFailingEntry& operator=(const OverlayWithAFailingEntry&) = delete;
  ~OverlayWithAFailingEntry();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit OverlayWithAFailingEntry(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace brackwen::test
