/*
 * Starts the built program through a shell with no usable display and checks its exit status and
 * its message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome run(const std::string& command) {
  Outcome outcome;
  // popen reads standard output alone, so standard error is joined to it to catch the message.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) outcome.output += buffer;
  const int status = pclose(pipe);
  // A program ended by a signal has no exit status and yields -1, the same as a pipe that never
  // opened; neither can pass for 101.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(Startup, WithoutADisplaySaysSoAndFails) {
  const Outcome outcome = run("env -u DISPLAY -u WAYLAND_DISPLAY " BRACKWEN_EXECUTABLE);
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.output,
            "error while building Brackwen: no graphical display: neither DISPLAY nor "
            "WAYLAND_DISPLAY is set. Brackwen needs a desktop session to open its window.\n");
}

TEST(Startup, NamesADisplayThatCannotBeOpened) {
  const Outcome outcome = run("env -u WAYLAND_DISPLAY DISPLAY=:9999 " BRACKWEN_EXECUTABLE);
  EXPECT_EQ(outcome.status, 101);
  EXPECT_NE(outcome.output.find("cannot open the display ':9999'"), std::string::npos) << outcome.output;
}

}  // namespace
