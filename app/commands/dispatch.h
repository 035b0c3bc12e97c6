#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brackwen {

struct AppState;

/// The one reply to a command: the answer's JSON text, or the error text that the page shows.
struct CommandReply {
  bool ok = false;
  std::string text;
};

using ReplyCallback = std::function<void(CommandReply)>;

/// Runs the command `name` with `args_json` (a JSON object of camelCase arguments, normally) and replies exactly once
/// through `reply`.
///
/// - The six synchronous commands (`list_webdav_drives`, `get_webdav_drive_token`, `stop_webdav_drive`,
///   `clear_overlay`, `get_overlay_summary`, `close_apfs_source`) reply on the calling thread before this returns.
/// - The 26 others reply later, on a thread of a shared pool; this returns at once. Argument errors are replied there
///   too. A job that throws replies "Background task error: ..." and the application goes on answering.
/// - An unknown name replies "Command {name} not found" on the calling thread.
///
/// `args_json` is wiped once read, since it may carry a passphrase or a password. `reply` must be callable from any
/// thread and must not throw; `state` must outlive every reply.
void dispatch_invoke(AppState& state, std::string_view name, std::string args_json, ReplyCallback reply);

/// Whether `name` is one of the 32 commands.
bool is_command(std::string_view name);

/// Waits until every asynchronous command started so far has replied. For orderly shutdown and tests.
void wait_for_commands();

}  // namespace brackwen
