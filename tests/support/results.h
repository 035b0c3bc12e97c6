#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "brackwen-base/result.h"

namespace brackwen::test {

/// The text of a result's error, or "(no error)".
template <class T, class E>
std::string error_of(const Expected<T, E>& result) {
  if (result) return "(no error)";
  if constexpr (std::is_same_v<E, std::string>) {
    return result.error();
  } else {
    return result.error().message();
  }
}

/// The value of a result. An error ends the test with its text.
template <class T, class E>
T must(Expected<T, E> result) {
  if (!result) throw std::runtime_error(error_of(result));
  return detail::take_value(result);
}

}  // namespace brackwen::test
