#include "brackwen-platform/host_error.h"

#include <cerrno>

#include "brackwen-base/unicode.h"

namespace brackwen {

HostError HostError::last() { return HostError(static_cast<std::errc>(errno)); }

std::string HostError::message() const {
  // The description follows the locale, whose encoding need not be UTF-8.
  return fmt::format("{} ({})", utf8_lossy(std::make_error_code(code_).message()), static_cast<int>(code_));
}

}  // namespace brackwen
