/*
 * Runs retry_io_errors on a function that fails a set number of times, and checks the answer, the
 * number of calls and the time taken.
 */
#include <gtest/gtest.h>

#include "brackwen-platform/system_call.h"

namespace brackwen {
namespace {

using std::chrono::milliseconds;

TEST(ReadRetry, AnIoErrorIsTriedAgainAfterEachPauseAndThenStands) {
  const milliseconds pauses[] = {milliseconds(1), milliseconds(2), milliseconds(3)};
  struct Case {
    std::errc error;
    int failures;
    bool succeeds;
    int calls;
  };
  // Three pauses allow four attempts: three failures still succeed on the fourth, and four
  // failures leave the error standing.
  for (const auto& [error, failures, succeeds, calls] : {
           Case{std::errc::io_error, 0, true, 1}, Case{std::errc::io_error, 3, true, 4},  // The last attempt answers.
           Case{std::errc::io_error, 4, false, 4},
           Case{std::errc::permission_denied, 1, false, 1},  // Only a failing read is worth a second try.
       }) {
    int made = 0;
    const auto started = std::chrono::steady_clock::now();
    // The init captures copy the structured bindings, which C++17 does not let a lambda capture
    // directly.
    const HostResult<int> answer = retry_io_errors(
        [&, failures = failures, error = error]() -> HostResult<int> {
          if (made++ < failures) return fail(HostError(error));
          return 7;
        },
        pauses);
    EXPECT_EQ(answer.has_value(), succeeds) << failures;
    EXPECT_EQ(made, calls) << failures;
    // Four calls wait through all three pauses, 1 + 2 + 3 = 6 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(calls == 4 ? 6 : 0)) << failures;
    if (!succeeds) {
      EXPECT_TRUE(answer.error().is(error));
    }
  }
}

}  // namespace
}  // namespace brackwen
