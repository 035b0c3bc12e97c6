#pragma once

#include <optional>
#include <string>

namespace brackwen {

/// One call as the page and the command probe send it: {"cmd":"...","args":{...}}, with an "id" from the probe.
struct CommandRequest {
  std::string name;
  std::string args_json;               ///< The arguments' own text; "{}" when there are none or they are null.
  std::optional<std::string> id_json;  ///< The id's own text, when there is one.
};

/// Splits a call, then wipes `text`, its spare capacity included: the arguments may hold a passphrase, and no copy of
/// them is made but the one returned. Empty unless `text` is a JSON object whose "cmd" is a string.
std::optional<CommandRequest> take_command_request(std::string& text);

}  // namespace brackwen
