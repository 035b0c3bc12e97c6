#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/commands/app_state.h"
#include "app/commands/arguments.h"
#include "app/commands/dispatch.h"

namespace brackwen {

/// What a command's row works with: the shared state and its arguments.
struct CommandCall {
  AppState& state;
  CommandArgs args;
};

/// The answer's JSON text, or the error text.
using CommandAnswer = TextResult<std::string>;

/// One command: read the arguments, take what the job needs of the state, run the job, write its record.
struct CommandRow {
  std::string_view name;
  bool synchronous = false;
  CommandAnswer (*run)(CommandCall& call) = nullptr;
};

/// All 32 commands.
std::span<const CommandRow> command_table();

/// Runs one row as `dispatch_invoke` runs the row of its name.
void dispatch_row(AppState& state, const CommandRow& row, std::string args_json, ReplyCallback reply);

}  // namespace brackwen
