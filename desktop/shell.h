#pragma once

#include <functional>
#include <memory>

#include "brackwen-base/result.h"
#include "desktop/app_context.h"
#include "desktop/command_sink.h"

namespace brackwen {

/// The life events of the running window, in this order: the user (or SIGINT, or SIGTERM) asked to quit, then
/// the event loop has ended.
enum class RunEvent { ExitRequested, Exit };

struct ShellOptions {
  /// Lets a web driver take the window over. Only the test build of the shell sets it.
  bool accept_automation = false;
};

/// The application's one window: the page under its policy, the command bridge, drops, pickers and storage.
/// Lives on the thread that created it, which becomes the UI thread.
class Shell {
 public:
  /// Opens the window and starts loading the page. Fails when there is no display to open it on. `sink` must
  /// outlive the shell.
  static TextResult<std::unique_ptr<Shell>> create(const AppContext& context, CommandSink& sink,
                                                   ShellOptions options = {});

  virtual ~Shell() = default;

  /// Runs the event loop until the window closes, or SIGINT or SIGTERM arrives; `on_event` sees both exit events
  /// on the UI thread.
  virtual void run(const std::function<void(RunEvent)>& on_event) = 0;
};

}  // namespace brackwen
