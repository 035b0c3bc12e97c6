#pragma once

#include <string>

#include "app/commands/dispatch.h"

namespace brackwen {

/// Where the window sends the application's commands.
class CommandSink {
 public:
  virtual ~CommandSink() = default;

  /// Called on the UI thread. Replies exactly once through `reply`, from any thread, also for a name that is no
  /// command ("Command {} not found").
  virtual void invoke(std::string name, std::string args_json, ReplyCallback reply) = 0;
};

}  // namespace brackwen
