#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "brackwen-platform/atomic_file.h"
#include "support/host_files.h"

namespace brackwen::test {

/// While it lives, a file appears at `path`, as a user or another program may put it there while a copy runs: just
/// before a write puts its own file of that name in place. Only the first time.
class AppearingFile {
 public:
  AppearingFile(std::filesystem::path path, std::string content)
      : path_(std::move(path)), content_(std::move(content)) {
    AtomicFile::set_before_commit_for_testing([this](const OpenFolder&, std::string_view name) {
      if (appeared_ || name != path_.filename().native()) return;
      appeared_ = true;
      write_text(path_, content_);
    });
  }
  AppearingFile(const AppearingFile&) = delete;
  AppearingFile& operator=(const AppearingFile&) = delete;
  ~AppearingFile() { AtomicFile::set_before_commit_for_testing({}); }

  bool appeared() const { return appeared_; }

 private:
  std::filesystem::path path_;
  std::string content_;
  bool appeared_ = false;
};

}  // namespace brackwen::test
