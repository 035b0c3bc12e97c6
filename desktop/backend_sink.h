#pragma once

#include "app/commands/app_state.h"
#include "desktop/command_sink.h"

namespace brackwen {

/// Hands the page's application commands to the back end.
class BackendSink final : public CommandSink {
 public:
  explicit BackendSink(AppState& state) : state_(state) {}
  void invoke(std::string name, std::string args_json, ReplyCallback reply) override;

 private:
  AppState& state_;
};

}  // namespace brackwen
