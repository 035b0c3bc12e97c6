#include "brackwen-platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>

#include "brackwen-platform/descriptor.h"
#include "brackwen-platform/system_call.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere.

namespace brackwen {
namespace {

constexpr int kFirstUninheritedDescriptor = 3;
constexpr int kSignalExitBase = 128;
constexpr size_t kReadChunk = 64 * 1024;

struct Pipe {
  Descriptor read;
  Descriptor write;
};

HostResult<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return fail(HostError::last());
  return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

void make_non_blocking(const Descriptor& descriptor) {
  ::fcntl(descriptor.get(), F_SETFL, ::fcntl(descriptor.get(), F_GETFL) | O_NONBLOCK);
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }

  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

// A program that quits before reading all its input must not end us with SIGPIPE: the signal is held back on this
// thread while we write, and one that this write raised is taken before it is let through.
HostResult<size_t> write_some(const Descriptor& descriptor, std::string_view bytes) {
  sigset_t pipe_signal;
  sigset_t before;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigset_t pending;
  ::sigpending(&pending);
  const bool was_pending = ::sigismember(&pending, SIGPIPE) == 1;

  const auto written = system_call([&] { return ::write(descriptor.get(), bytes.data(), bytes.size()); });
  if (!written && written.error().is(std::errc::broken_pipe) && !was_pending) {
    const timespec no_wait{};
    ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!written) return fail(written.error());
  return static_cast<size_t>(*written);
}

/// Appends what can be read now; false once the pipe is closed or broken.
bool read_available(const Descriptor& descriptor, std::string& into) {
  std::array<char, kReadChunk> chunk{};
  while (true) {
    const ssize_t count = ::read(descriptor.get(), chunk.data(), chunk.size());
    if (count > 0) {
      into.append(chunk.data(), static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

int wait_for_exit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return kSignalExitBase + WTERMSIG(status);
  return WEXITSTATUS(status);
}

HostResult<pid_t> spawn(const ProcessRequest& request, const Pipe& input, const Pipe& output, const Pipe& errors) {
  SpawnSetup setup;
  ::posix_spawn_file_actions_adddup2(&setup.actions_, input.read.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, output.write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, errors.write.get(), STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions_, kFirstUninheritedDescriptor);

  // The program starts with no signal blocked and SIGPIPE at its default, whatever this thread has.
  sigset_t none;
  sigset_t defaults;
  ::sigemptyset(&none);
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&setup.attributes_, &none);
  ::posix_spawnattr_setsigdefault(&setup.attributes_, &defaults);
  // A group of its own, so that a time-out ends what it started along with it.
  ::posix_spawnattr_setpgroup(&setup.attributes_, 0);
  ::posix_spawnattr_setflags(&setup.attributes_,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  const int error =
      ::posix_spawnp(&child, request.program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), environ);
  if (error != 0) return fail(HostError(static_cast<std::errc>(error)));
  return child;
}

}  // namespace

HostResult<ProcessOutcome> run_process(const ProcessRequest& request) {
  const auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  bool nul_inside = has_nul(request.program);
  for (const std::string& argument : request.arguments) nul_inside = nul_inside || has_nul(argument);
  if (nul_inside || request.program.empty()) return fail(HostError(std::errc::invalid_argument));

  Pipe input = TRY(make_pipe());
  Pipe output = TRY(make_pipe());
  Pipe errors = TRY(make_pipe());
  const pid_t child = TRY(spawn(request, input, output, errors));
  (void)input.read.close();
  (void)output.write.close();
  (void)errors.write.close();

  // Knowing when the program itself has ended lets us stop reading even when something it started keeps the pipes.
  const Descriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  for (const Descriptor* end : {&input.write, &output.read, &errors.read}) make_non_blocking(*end);

  const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
  ProcessOutcome outcome;
  std::string_view pending_input = request.input;
  if (pending_input.empty()) (void)input.write.close();
  bool output_open = true;
  bool errors_open = true;
  // With the exit in view the loop runs until the program ends, also when it closed its pipes early; without it, until
  // the pipes are closed.
  while (exited.is_open() || output_open || errors_open || input.write.is_open()) {
    std::array<pollfd, 4> watched{{
        {input.write.is_open() ? input.write.get() : -1, POLLOUT, 0},
        {output_open ? output.read.get() : -1, POLLIN, 0},
        {errors_open ? errors.read.get() : -1, POLLIN, 0},
        {exited.get(), POLLIN, 0},
    }};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (request.leave_running_at_limit) {
        try {
          std::thread([child] { (void)wait_for_exit(child); }).detach();  // Reaped whenever it ends.
        } catch (const std::system_error&) {
          // No thread to reap it: it stays a zombie until we exit, which beats ending the application here.
        }
      } else {
        ::kill(-child, SIGKILL);
        (void)wait_for_exit(child);
      }
      return fail(HostError(std::errc::timed_out));
    }
    const auto wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT32_MAX));
    if (::poll(watched.data(), watched.size(), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) {
      const auto written = write_some(input.write, pending_input);
      if (written) pending_input.remove_prefix(*written);
      if (!written || pending_input.empty()) (void)input.write.close();
    }
    if (watched[1].revents != 0) output_open = read_available(output.read, outcome.output);
    if (watched[2].revents != 0) errors_open = read_available(errors.read, outcome.errors);
    if (watched[3].revents != 0) {
      // Whatever the program wrote before it ended is in the pipes by now.
      if (output_open) read_available(output.read, outcome.output);
      if (errors_open) read_available(errors.read, outcome.errors);
      break;
    }
  }
  outcome.exit_code = wait_for_exit(child);
  return outcome;
}

}  // namespace brackwen
