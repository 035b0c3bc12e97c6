/*
 * Parses the call once to learn where its parts lie, then cuts the arguments and the id out of the
 * original text as raw JSON, so that neither is interpreted here.
 */
#include "app/commands/request.h"

#include "app/commands/json_value.h"
#include "brackwen-base/secret.h"

namespace brackwen {
namespace {

std::string text_of(const std::string& text, const JsonValue& value) {
  const auto [begin, end] = value.span();
  return text.substr(begin, end - begin);
}

std::optional<CommandRequest> split(const std::string& text) {
  const auto request = JsonValue::parse(text);
  const JsonValue* command = request ? request->find("cmd") : nullptr;
  if (!command || command->type() != JsonValue::Type::String) return std::nullopt;

  CommandRequest split{.name = command->string(), .args_json = "{}", .id_json = std::nullopt};
  const JsonValue* args = request->find("args");
  if (args && args->type() != JsonValue::Type::Null) split.args_json = text_of(text, *args);
  if (const JsonValue* id = request->find("id")) split.id_json = text_of(text, *id);
  return split;
}

}  // namespace

std::optional<CommandRequest> take_command_request(std::string& text) {
  // The split must come first: it copies its pieces by their position in the text, which the wipe
  // destroys.
  auto request = split(text);
  secure_zero(text);
  return request;
}

}  // namespace brackwen
