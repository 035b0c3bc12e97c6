#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

namespace brackwen {

/// What a walk of a tree could not reach, in the order met. Past the first `kMaxKept` only their number is kept, so
/// that a disk that fails everywhere still answers a short list.
class WalkWarnings {
 public:
  static constexpr size_t kMaxKept = 100;

  void add(std::string text) {
    if (texts_.size() < kMaxKept) {
      texts_.push_back(std::move(text));
    } else {
      ++more_;
    }
  }

  std::vector<std::string> finish() && {
    if (more_ != 0) texts_.push_back(fmt::format("... and {} more", more_));
    return std::move(texts_);
  }

 private:
  std::vector<std::string> texts_;
  size_t more_ = 0;
};

}  // namespace brackwen
