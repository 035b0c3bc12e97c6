#include "brackwen-platform/host_error.h"

#include <cerrno>

#include "brackwen-base/unicode.h"

namespace brackwen {

HostError HostError::last() { return HostError(static_cast<std::errc>(errno)); }

std::string HostError::message() const {
  // The description follows the locale, whose encoding need not be UTF-8.
  return fmt::format("{} ({})", utf8_lossy(std::make_error_code(code_).message()), static_cast<int>(code_));
}

bool leads_to_nothing(const HostError& error) {
  return error.is_not_found() || error.is(std::errc::too_many_symbolic_link_levels) ||
         error.is(std::errc::cross_device_link) || error.is(std::errc::invalid_argument) ||
         error.is(std::errc::filename_too_long);
}

}  // namespace brackwen
