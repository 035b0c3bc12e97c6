#pragma once

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <utility>

// Every result must be looked at: the library's own class is declared [[nodiscard]] before its definition, so that
// the attribute holds for every instance. A definition seen first would leave results silently droppable.
#ifdef TL_EXPECTED_HPP
#error "include brackwen-base/result.h before <tl/expected.hpp>"
#endif
namespace tl {
template <class T, class E>
class [[nodiscard]] expected;
}  // namespace tl
#include <tl/expected.hpp>

namespace brackwen {

/// A value or an error. Each layer names its own: `HostResult`, `BlockResult`, `Result` and `TextResult`.
template <class T, class E>
using Expected = tl::expected<T, E>;

/// The result of an operation whose error is the text that the user reads.
template <class T>
using TextResult = Expected<T, std::string>;

/// An error on its way out of a function. It becomes any result whose error type can be made from it, and a
/// `TextResult` through its `message()`.
template <class E>
struct [[nodiscard]] Failure {
  E error;

  template <class T, class F>
  operator Expected<T, F>() && {
    if constexpr (std::is_constructible_v<F, E>) {
      return tl::unexpected<F>(F(std::move(error)));
    } else {
      return tl::unexpected<F>(error.message());
    }
  }
};

template <class E>
Failure<E> fail(E error) {
  return {std::move(error)};
}

/// A failure whose error is a formatted text.
template <class First, class... Rest>
Failure<std::string> fail(fmt::format_string<First, Rest...> format, First&& first, Rest&&... rest) {
  return {fmt::format(format, std::forward<First>(first), std::forward<Rest>(rest)...)};
}

namespace detail {

template <class T, class E>
T take_value(Expected<T, E>& result) {
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace detail

/// The same result, its error as the text that the user reads.
template <class T, class E>
TextResult<T> as_text(Expected<T, E> result) {
  if (!result) return tl::unexpected(result.error().message());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}
}  // namespace brackwen

/// The value of a result; when it holds an error, returns that error from the enclosing function.
#define TRY(...) BRACKWEN_TRY(BRACKWEN_CONCAT(tried_, __COUNTER__), __VA_ARGS__)

#define BRACKWEN_TRY(result, ...)                         \
  __extension__({                                         \
    auto result = (__VA_ARGS__);                          \
    if (!result) [[unlikely]]                             \
      return ::brackwen::fail(std::move(result.error())); \
    ::brackwen::detail::take_value(result);               \
  })
#define BRACKWEN_CONCAT(a, b) BRACKWEN_CONCAT_EXPANDED(a, b)
#define BRACKWEN_CONCAT_EXPANDED(a, b) a##b
