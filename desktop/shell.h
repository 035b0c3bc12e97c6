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
  /// Settles what the page's processes inherit from this one. Called first, before any thread starts.
  static void prepare_process();

  /// Opens the window and starts loading the page. Fails when there is no display to open it on. `sink` must
  /// outlive the shell.
  static TextResult<std::unique_ptr<Shell>> create(const AppContext& context, CommandSink& sink,
                                                   ShellOptions options = {});

  virtual ~Shell() = default;

  /// Runs the event loop until the window closes, or SIGINT or SIGTERM arrives; `on_event` sees both exit events
  /// on the UI thread. While `keeps_work` answers true, the user's close request (the close button, a shortcut, the
  /// window manager's) goes to the page as `kCloseRequestedEvent`, which asks the user and destroys the window; a
  /// page that does not listen for it, and the signals, close the window at once.
  virtual void run(const std::function<void(RunEvent)>& on_event, const std::function<bool()>& keeps_work) = 0;
};

}  // namespace brackwen
