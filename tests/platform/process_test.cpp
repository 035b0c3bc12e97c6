#include "brackwen-platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "support/results.h"

namespace brackwen {
namespace {

using test::must;

ProcessOutcome run(std::string program, std::vector<std::string> arguments, std::string input = {}) {
  return must(run_process({std::move(program), std::move(arguments), std::move(input)}));
}

TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
  const ProcessOutcome outcome = run("sh", {"-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(outcome.output, "out");
  EXPECT_EQ(outcome.errors, "err");
  EXPECT_EQ(outcome.exit_code, 3);
  EXPECT_EQ(run("sh", {"-c", "kill -9 $$"}).exit_code, 137);
}

TEST(RunProcess, PassesArgumentsVerbatimWithoutAShell) {
  const ProcessOutcome outcome = run("printf", {"%s|", "a b", "$HOME", "; rm -rf x", "'\"", ""});
  EXPECT_EQ(outcome.output, "a b|$HOME|; rm -rf x|'\"||");
}

TEST(RunProcess, FeedsStandardInputOfAnySize) {
  const std::string input(3 * 1024 * 1024 + 7, 'x');
  EXPECT_EQ(run("cat", {}, input).output, input);
  EXPECT_EQ(run("cat", {}).output, "");
  // A program that never reads what it is given must not take us down with it.
  EXPECT_EQ(run("true", {}, input).exit_code, 0);
}

TEST(RunProcess, InheritsNoDescriptorOfOurs) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // Without O_CLOEXEC, as a careless library might.
  ASSERT_GE(leaked, 0);
  const int high = ::dup2(leaked, 57);
  const ProcessOutcome outcome =
      run("sh", {"-c", "for fd in 3 4 5 6 57; do [ -e /proc/self/fd/$fd ] && echo $fd; done"});
  ::close(leaked);
  ::close(high);
  EXPECT_EQ(outcome.output, "");
}

TEST(RunProcess, DoesNotWaitForWhatTheProgramLeftRunning) {
  const auto start = std::chrono::steady_clock::now();
  const ProcessOutcome outcome = run("sh", {"-c", "sleep 20 & echo started"});
  EXPECT_EQ(outcome.output, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunProcess, FailsOnlyWhenTheProgramCannotStart) {
  EXPECT_TRUE(run_process({"brackwen-no-such-program", {}}).error().is_not_found());
  EXPECT_FALSE(run_process({"printf", {std::string("a\0b", 3)}}));
  EXPECT_EQ(run("false", {}).exit_code, 1);
}

}  // namespace
}  // namespace brackwen
