#pragma once

#include <string>
#include <system_error>

#include "brackwen-base/result.h"

namespace brackwen {

/// A failure reported by the operating system.
class HostError {
 public:
  explicit HostError(std::errc code) : code_(code) {}

  /// The error of the system call that has just failed on this thread.
  static HostError last();

  bool is(std::errc code) const { return code_ == code; }
  bool is_not_found() const { return is(std::errc::no_such_file_or_directory) || is(std::errc::not_a_directory); }
  bool is_permission_denied() const {
    return is(std::errc::permission_denied) || is(std::errc::operation_not_permitted);
  }

  /// The host's description followed by the code in parentheses.
  std::string message() const;

 private:
  std::errc code_;
};

/// Whether a lookup's error means that nothing is there to be read, rather than that what is there could not be read:
/// the entry went meanwhile or is no longer what was looked for, a link leads out of the folder held open or loops, or
/// the name names no entry. Whatever reads a host folder leaves the first kind out, and names the second.
bool leads_to_nothing(const HostError& error);

template <class T>
using HostResult = Expected<T, HostError>;

}  // namespace brackwen
