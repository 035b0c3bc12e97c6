#pragma once

#include <future>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/app_state.h"
#include "app/commands/dispatch.h"
#include "brackwen-base/json_writer.h"

namespace brackwen::test {

/// Sends a command as the window does and waits for its reply.
inline CommandReply call(AppState& state, std::string_view name, std::string args = "{}") {
  std::promise<CommandReply> promise;
  auto reply = promise.get_future();
  dispatch_invoke(state, name, std::move(args), [&](const CommandReply& r) { promise.set_value(r); });
  return reply.get();
}

/// The answer's JSON; a failed command ends the test with its text.
inline std::string answer(AppState& state, std::string_view name, std::string args = "{}") {
  const CommandReply reply = call(state, name, std::move(args));
  if (!reply.ok) throw std::runtime_error(fmt::format("{} failed: {}", name, reply.text));
  return reply.text;
}

/// The error text; an answer ends the test.
inline std::string error(AppState& state, std::string_view name, std::string args = "{}") {
  const CommandReply reply = call(state, name, std::move(args));
  if (reply.ok) throw std::runtime_error(fmt::format("{} answered: {}", name, reply.text));
  return reply.text;
}

/// A text as a JSON string, for building arguments.
inline std::string json_string(std::string_view text) {
  JsonWriter json;
  json.string(text);
  return std::move(json).text();
}

}  // namespace brackwen::test
