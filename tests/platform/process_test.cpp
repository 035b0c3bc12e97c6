#include "brackwen-platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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

// What ran in the program's group is gone, not merely signalled: neither running nor waiting to be reaped.
bool process_gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
}

TEST(RunProcess, EndsAProgramAndWhatItStartedAtItsTimeLimit) {
  const std::filesystem::path pid_file = std::filesystem::path(::testing::TempDir()) / "process_test_child.pid";
  // Long enough for the shell to have started what it starts, on a busy machine too.
  constexpr std::chrono::seconds kLimit{2};
  struct Case {
    const char* script;  // $0 is the file that takes the pid of what the program started.
  };
  for (const Case& c : {Case{"sleep 30 & echo $! > \"$0\"; wait"},
                        // Closed pipes do not end the waiting for the program itself.
                        Case{"exec >&- 2>&- <&-; sleep 30 & echo $! > \"$0\"; wait"}}) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove(pid_file);
    const auto start = std::chrono::steady_clock::now();
    const auto outcome =
        run_process({.program = "sh", .arguments = {"-c", c.script, pid_file.string()}, .time_limit = kLimit});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is(std::errc::timed_out));
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kLimit + std::chrono::seconds(3));
    std::string started;
    std::ifstream(pid_file) >> started;
    ASSERT_FALSE(started.empty());
    const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!process_gone(started) && std::chrono::steady_clock::now() < gone_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(process_gone(started));
  }
  // An opener left running at its limit is reaped when it ends, and never left to linger as a zombie.
  std::filesystem::remove(pid_file);
  const auto left = run_process({.program = "sh",
                                 .arguments = {"-c", "echo $$ > \"$0\"; sleep 4", pid_file.string()},
                                 .time_limit = kLimit,
                                 .leave_running_at_limit = true});
  ASSERT_FALSE(left);
  EXPECT_TRUE(left.error().is(std::errc::timed_out));
  std::string opener;
  std::ifstream(pid_file) >> opener;
  ASSERT_FALSE(opener.empty());
  EXPECT_FALSE(process_gone(opener));
  const auto reaped_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::exists("/proc/" + opener) && std::chrono::steady_clock::now() < reaped_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + opener));

  // Within its limit a program is answered as ever.
  const auto quick =
      run_process({.program = "sh", .arguments = {"-c", "printf done"}, .time_limit = std::chrono::seconds(5)});
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->output, "done");
}

TEST(RunProcess, FailsOnlyWhenTheProgramCannotStart) {
  EXPECT_TRUE(run_process({"brackwen-no-such-program", {}}).error().is_not_found());
  EXPECT_FALSE(run_process({"printf", {std::string("a\0b", 3)}}));
  EXPECT_EQ(run("false", {}).exit_code, 1);
}

}  // namespace
}  // namespace brackwen
