/*
 * Finds the row of a command by its name, runs it on the calling thread or on the shared pool, and
 * turns its answer, its error or an exception into one reply. The argument text is overwritten as
 * soon as it has been parsed, or at once when no row matches.
 */
#include "app/commands/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "app/commands/handlers.h"
#include "app/commands/task_pool.h"
#include "brackwen-base/json_writer.h"
#include "brackwen-base/secret.h"

namespace brackwen {
namespace {

// Synchronous commands take a number too; it shows only in the reply to a fault.
std::atomic<uint64_t> next_task_number{1};

// Null for an unknown name. The pointer leads into the table itself, not to a copy.
const CommandRow* find_command(std::string_view name) {
  const auto table = command_table();
  const auto row = std::find_if(table.begin(), table.end(), [&](const CommandRow& r) { return r.name == name; });
  return row == table.end() ? nullptr : &*row;
}

std::string quoted(std::string_view text) {
  JsonWriter json;
  json.string(text);
  return std::move(json).text();
}

/// Runs one row. A fault in it is answered, not passed on: the application must go on answering.
CommandReply run(const CommandRow& row, AppState& state, std::string& args_json, uint64_t task_number) {
  // A payload that is not a JSON object has no keys: the row's first required argument is missing.
  auto parsed = JsonValue::parse(args_json);
  // Comes after parsing and before the row runs, whether or not the text could be parsed.
  secure_zero(args_json);
  JsonValue payload = parsed ? std::move(*parsed) : JsonValue();
  CommandCall call{state, CommandArgs(row.name, payload)};
  try {
    CommandAnswer answer = row.run(call);
    if (!answer) return {false, std::move(answer.error())};
    return {true, std::move(*answer)};
  } catch (const std::exception& fault) {
    return {false,
            fmt::format("Background task error: task {} panicked with message {}", task_number, quoted(fault.what()))};
  } catch (...) {
    return {false, fmt::format("Background task error: task {} panicked", task_number)};
  }
}

}  // namespace

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

void dispatch_row(AppState& state, const CommandRow& row, std::string args_json, ReplyCallback reply) {
  const uint64_t task_number = next_task_number.fetch_add(1);
  if (row.synchronous) {
    reply(run(row, state, args_json, task_number));
    return;
  }
  // The row and the state are captured by reference, so both must outlive the task. The text sits
  // behind a shared pointer: copies of the task share one buffer, and the wipe in `run` reaches
  // it.
  TaskPool::shared().submit([&row, &state, task_number, args = std::make_shared<std::string>(std::move(args_json)),
                             reply = std::move(reply)]() mutable { reply(run(row, state, *args, task_number)); });
}

void dispatch_invoke(AppState& state, std::string_view name, std::string args_json, ReplyCallback reply) {
  const CommandRow* row = find_command(name);
  if (!row) {
    // `run`, which wipes the text otherwise, is not reached on this path.
    secure_zero(args_json);
    reply({false, fmt::format("Command {} not found", name)});
    return;
  }
  dispatch_row(state, *row, std::move(args_json), std::move(reply));
}

void wait_for_commands() { TaskPool::shared().wait_until_idle(); }

}  // namespace brackwen
