#pragma once

#include <utility>

#include "brackwen-platform/host_error.h"

namespace brackwen {

/// Owns an open file descriptor. Only this layer looks inside.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int value) : value_(value) {}
  Descriptor(Descriptor&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Descriptor() { (void)close(); }

  int get() const { return value_; }
  bool is_open() const { return value_ >= 0; }

  /// Some file systems report a failed write only here.
  HostResult<void> close();

 private:
  int value_ = -1;
};

}  // namespace brackwen
