// Drives the commands without a window: one request per line on standard input, {"cmd":"...","args":{...}}, and one
// flushed line for each on standard output, {"ok":<the answer's JSON>} or {"error":"<text>"}.
//
// A request waits for its answer before the next line is read, unless it carries an "id": then it runs alongside the
// following ones and its answer, which comes when it is ready, starts with that id. At the end of the input every
// answer is awaited and every drive stopped.

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/commands/app_state.h"
#include "app/commands/dispatch.h"
#include "app/commands/request.h"
#include "app/webdav/drive_registry.h"
#include "brackwen-base/json_writer.h"

namespace brackwen {
namespace {

std::mutex output_mutex;

void print_reply(const std::optional<std::string>& id_json, const CommandReply& reply) {
  JsonWriter json;
  json.begin_object();
  if (id_json) {
    json.key("id");
    json.raw(*id_json);
  }
  json.key(reply.ok ? "ok" : "error");
  if (reply.ok) {
    json.raw(reply.text);
  } else {
    json.string(reply.text);
  }
  json.end_object();
  std::string line = std::move(json).text();
  line += '\n';
  // One write and one flush per reply, both under the lock: replies come from pool threads and the reading thread.
  const std::lock_guard lock(output_mutex);
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cout.flush();
}

void run_request(AppState& state, std::string& line) {
  auto request = take_command_request(line);
  if (!request) {
    print_reply(std::nullopt, {false, "request is not {\"cmd\":\"...\",\"args\":{...}}"});
    return;
  }
  if (request->id_json) {
    dispatch_invoke(state, request->name, std::move(request->args_json),
                    [id_json = request->id_json](const CommandReply& reply) { print_reply(id_json, reply); });
    return;
  }
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  dispatch_invoke(state, request->name, std::move(request->args_json), [&](const CommandReply& reply) {
    print_reply(std::nullopt, reply);
    const std::lock_guard lock(mutex);
    done = true;
    answered.notify_one();
  });
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return done; });
}

}  // namespace
}  // namespace brackwen

int main() {
  std::ios::sync_with_stdio(false);
  // Reading would otherwise flush the output outside its lock, racing the pool threads' replies.
  std::cin.tie(nullptr);
  auto state = std::make_unique<brackwen::AppState>();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    brackwen::run_request(*state, line);
  }
  brackwen::wait_for_commands();
  state->drives->stop_all_drives();
  // Every answer has gone out, so nothing uses the state any more; releasing it removes the staging folder.
  state.reset();
  return 0;
}
