// The executable: builds the state, the context and the window, and runs the window until the user quits.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/commands/app_state.h"
#include "app/host/disk_discovery.h"
#include "brackwen-base/result.h"
#include "desktop/app_context.h"
#include "desktop/backend_sink.h"
#include "desktop/run_events.h"
#include "desktop/shell.h"

namespace brackwen {
namespace {

// Status of a start-up that cannot go on.
constexpr int kStartupFailure = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailure);
}

// The context, or why building it failed; the start-up reports either failure on one line.
TextResult<AppContext> context_thread_body() {
  try {
    return build_app_context(kEmbeddedPage);
  } catch (const std::exception& failure) {
    return fail(std::string(failure.what()));
  }
}

[[noreturn]] void run(const ShellOptions& options) {
  // Never released: jobs of the thread pool may still hold parts of it when the window has gone.
  auto* state = new AppState();
  // The first disk discovery runs beside start-up, so the page's first scan finds it done or under way.
  spawn_disk_prewarm(state->discovery_lock, state->disk_cache);
  BackendSink sink(*state);

  // The context is built on a thread of its own, with the default stack of 8 MiB, and awaited at once.
  std::optional<TextResult<AppContext>> context;
  try {
    std::thread builder([&context] { context = context_thread_body(); });
    builder.join();
  } catch (const std::system_error& failure) {
    fatal(fmt::format("failed to spawn the thread with an 8 MiB stack that builds the context: {}", failure.what()));
  }
  if (!*context) fatal(fmt::format("the generated context failed while it was being created: {}", context->error()));

  auto shell = Shell::create(**context, sink, options);
  if (!shell) fatal(fmt::format("error while building Brackwen: {}", shell.error()));
  (*shell)->run([state](RunEvent event) { on_run_event(*state, event); }, [state] { return keeps_work(*state); });

  // The drives are down; what still runs in the background has nothing left to deliver to.
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace

void app_main() {
  Shell::prepare_process();
  ShellOptions options;
#ifdef BRACKWEN_ACCEPT_AUTOMATION
  options.accept_automation = true;
#endif
  run(options);
}

}  // namespace brackwen

int main() { brackwen::app_main(); }
