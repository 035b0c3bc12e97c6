#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "brackwen-platform/host_error.h"

namespace brackwen {

/// A program to start, with its arguments as separate texts: nothing is ever handed to a shell.
struct ProcessRequest {
  std::string program;  ///< A path, or a name looked up on the search path.
  std::vector<std::string> arguments;
  std::string input;  ///< The whole of the program's standard input; empty gives it an empty one.
  /// How long the program may run before the run fails with `std::errc::timed_out`.
  std::chrono::milliseconds time_limit = std::chrono::seconds(30);
  /// What becomes of a program that outlives its limit: by default it is killed, with every process it started that is
  /// still in its process group. An opener that runs the application it opens until that ends is left running instead.
  bool leave_running_at_limit = false;
};

struct ProcessOutcome {
  int exit_code = 0;  ///< 128 plus the signal's number when a signal ended the program.
  std::string output;
  std::string errors;
};

/// Runs a program to its end, or to its time limit, with its standard output and error captured. It runs in a process
/// group of its own and inherits no descriptor of ours but the three pipes. What the program leaves running after it
/// exits (an application that an opener started, say) is not waited for, even when it still holds the pipes. Fails
/// when the program cannot be started, and with `std::errc::timed_out` once its time limit has passed; by then it has
/// ended, unless it is left running. Safe to call from several threads.
HostResult<ProcessOutcome> run_process(const ProcessRequest& request);

/// Starts and runs programs. The application uses `SystemProcessRunner`; tests give recorded outcomes instead.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual HostResult<ProcessOutcome> run(const ProcessRequest& request) const = 0;
};

class SystemProcessRunner final : public ProcessRunner {
 public:
  HostResult<ProcessOutcome> run(const ProcessRequest& request) const override { return run_process(request); }
};

}  // namespace brackwen
