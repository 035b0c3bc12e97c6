/*
 * Takes each call from the page, turns away foreign pages and splits the rest by name: "plugin:"
 * names are checked against the grants and answered here, other names go to the command sink. A
 * window command parses its JSON arguments, then changes the listener map, opens a native picker
 * or ends the window. The listener map joins the two directions: `listen` and `unlisten` edit it,
 * and `deliveries` reads it to build the calls that `page_call_script` turns into script.
 */
#include "desktop/bridge.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "brackwen-base/secret.h"

namespace brackwen {
namespace {

using nlohmann::json;

// Host paths need not be UTF-8; what cannot be carried becomes U+FFFD rather than failing the call.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The text of a failed reply is plain text, while that of a successful one is JSON.
CommandReply error_reply(std::string text) { return {false, std::move(text)}; }

// With `event`, `plugin:event|listen` and "expected a string" the text is: invalid args `event`
// for command `plugin:event|listen`: expected a string.
CommandReply invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return error_reply(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// The arguments as an object; a call without arguments has an empty one.
std::optional<json> parse_args(std::string_view args_json) {
  if (args_json.empty()) return json::object();
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  // Valid JSON that is no object, such as `[1]` or `null`, is turned down with it.
  json args = json::parse(args_json, nullptr, false);
  if (args.is_discarded() || !args.is_object()) return std::nullopt;
  return args;
}

// A missing `filters`, or one that is no array, gives no filters. Items that are not objects and
// extensions that are not strings are passed over without failing the call.
std::vector<FileFilter> read_filters(const json& options) {
  std::vector<FileFilter> filters;
  const auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return filters;
  for (const auto& item : *it) {
    if (!item.is_object()) continue;
    FileFilter filter{item.value("name", std::string()), {}};
    if (const auto extensions = item.find("extensions"); extensions != item.end() && extensions->is_array())
      for (const auto& extension : *extensions)
        if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
    filters.push_back(std::move(filter));
  }
  return filters;
}

// A missing key and a value of another type both read as empty text.
std::string text_or_empty(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON `true` counts; a missing key, 1 or "true" reads as false.
bool flag(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Bridge::Bridge(CommandSink& sink, NativePickers& pickers, WindowControl& window)
    : sink_(sink), pickers_(pickers), window_(window) {}

void Bridge::call(std::string name, std::string args_json, const CommandCaller& caller, ReplyCallback respond) {
  // Nothing from a page other than the application's own reaches the back end or the host.
  if (!caller.own_page) {
    secure_zero(args_json);  // Arguments not handed on are wiped here: they may hold a passphrase.
    return respond(error_reply(fmt::format("Command {} not allowed by ACL", name)));
  }
  if (name.starts_with("plugin:")) {
    // `call_window_command` gets only a view of the arguments, so this function still owns the
    // text and can wipe it below.
    if (is_granted(name, caller)) {
      call_window_command(name, args_json, respond);
    } else {
      respond(error_reply(fmt::format("Command {} not allowed by ACL", name)));
    }
    // This must follow the command, which parses the text into its own JSON before it returns. A
    // picker that answers later no longer needs the text.
    secure_zero(args_json);
    return;
  }
  // The text moves to the sink here, so this path has nothing left to wipe.
  sink_.invoke(std::move(name), std::move(args_json), std::move(respond));
}

void Bridge::call_window_command(std::string_view key, std::string_view args_json, const ReplyCallback& respond) {
  if (key == "plugin:event|listen") return listen(args_json, respond);
  if (key == "plugin:event|unlisten") return unlisten(args_json, respond);
  if (key == "plugin:dialog|open") return pick(false, args_json, respond);
  if (key == "plugin:dialog|save") return pick(true, args_json, respond);
  if (key == "plugin:window|destroy") {
    // The reply goes first because `destroy` ends the window at once, and the page with it.
    respond({true, "null"});
    return window_.destroy();
  }
  // Reached by commands that the grants allow but no branch above handles, such as
  // `plugin:window|set_title`.
  respond(error_reply(fmt::format("Command {} not found", key)));
}

void Bridge::listen(std::string_view args_json, const ReplyCallback& respond) {
  constexpr std::string_view kCommand = "plugin:event|listen";
  const auto args = parse_args(args_json);
  if (!args) return respond(invalid_args("event", kCommand, "the arguments are not a JSON object"));
  const auto event = args->find("event");
  if (event == args->end()) return respond(invalid_args("event", kCommand, "missing required key event"));
  if (!event->is_string()) return respond(invalid_args("event", kCommand, "expected a string"));
  const auto handler = args->find("handler");
  if (handler == args->end()) return respond(invalid_args("handler", kCommand, "missing required key handler"));
  // Callback ids are whole numbers from zero up, so -1, 1.5 and "1" are all refused.
  if (!handler->is_number_unsigned()) return respond(invalid_args("handler", kCommand, "expected a callback id"));

  // Ids start at 1 and `forget_page` does not reset them, so a late `unlisten` from a page that
  // has gone cannot remove a listener of the next page.
  const uint64_t id = next_event_id_++;
  listeners_[id] = {event->get<std::string>(), handler->get<uint64_t>()};
  // The id goes back as a bare JSON number, which the page later returns as `eventId`.
  respond({true, std::to_string(id)});
}

void Bridge::unlisten(std::string_view args_json, const ReplyCallback& respond) {
  constexpr std::string_view kCommand = "plugin:event|unlisten";
  const auto args = parse_args(args_json);
  if (!args) return respond(invalid_args("eventId", kCommand, "the arguments are not a JSON object"));
  const auto event_id = args->find("eventId");
  if (event_id == args->end()) return respond(invalid_args("eventId", kCommand, "missing required key eventId"));
  if (!event_id->is_number_unsigned()) return respond(invalid_args("eventId", kCommand, "expected an event id"));
  // Erasing an id that is not in the map does nothing, so a repeated `unlisten` still succeeds.
  listeners_.erase(event_id->get<uint64_t>());
  respond({true, "null"});
}

void Bridge::pick(bool save, std::string_view args_json, const ReplyCallback& respond) {
  const auto args = parse_args(args_json);
  const std::string_view command = save ? "plugin:dialog|save" : "plugin:dialog|open";
  if (!args) return respond(invalid_args("options", command, "the arguments are not a JSON object"));
  const auto found = args->find("options");
  // Options that are missing or no object count as empty, so a picker opens with defaults rather
  // than failing the call.
  const json options = found != args->end() && found->is_object() ? *found : json::object();

  // `directory` and `multiple` apply to opening only: a save request carries false for both,
  // whatever the page sent.
  PickerRequest request{.save = save,
                        .directory = !save && flag(options, "directory"),
                        .multiple = !save && flag(options, "multiple"),
                        .filters = read_filters(options),
                        .default_path = text_or_empty(options, "defaultPath"),
                        .title = text_or_empty(options, "title")};
  // The answer may come after this function has returned, so the callback holds copies of this
  // flag and of `respond` rather than references to locals.
  const bool multiple = request.multiple;
  pickers_.pick(request, [respond, multiple](std::optional<std::vector<std::string>> paths) {
    // A cancelled picker and an empty choice look the same to the page: both answer `null`.
    if (!paths || paths->empty()) return respond({true, "null"});
    // The shape follows the request, not the number of paths: one chosen file gives `["/a"]` with
    // `multiple` set and `"/a"` without it.
    respond({true, multiple ? dump(json(*paths)) : dump(json(paths->front()))});
  });
}

std::vector<PageCall> Bridge::deliveries(std::string_view event, std::string_view payload_json) const {
  std::vector<PageCall> calls;
  for (const auto& [id, listener] : listeners_)
    if (listener.event == event)
      calls.push_back({listener.callback, fmt::format(R"({{"event":{},"id":{},"payload":{}}})",
                                                      dump(json(listener.event)), id, payload_json)});
  return calls;
}

// The `&&` makes the script do nothing in a page without the bridge object. The message stands
// unquoted in the script, so the handler receives an object and not a text to parse.
std::string page_call_script(const PageCall& call) {
  return fmt::format("window.__BRACKWEN_BRIDGE__&&window.__BRACKWEN_BRIDGE__.__deliver({},{})", call.callback,
                     call.message);
}

// The paths go through the replacing `dump` above, since a plain one throws on text that is not
// UTF-8.
std::string drag_payload(const std::vector<std::string>& paths, double x, double y) {
  return dump(json{{"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
}

// Only numbers and fixed keys are written here, so the plain `dump` cannot meet invalid UTF-8.
std::string drag_position_payload(double x, double y) { return json{{"position", {{"x", x}, {"y", y}}}}.dump(); }

}  // namespace brackwen
