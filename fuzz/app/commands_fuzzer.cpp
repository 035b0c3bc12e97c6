#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/app_state.h"
#include "app/commands/dispatch.h"
#include "app/commands/json_value.h"
#include "brackwen-base/bytes.h"
#include "brackwen-base/json_writer.h"
#include "brackwen-platform/environment.h"
#include "support/image_builder/image_builder.h"

// The input is up to four commands, one a line: a command's name, a space, and its argument JSON. They run through
// the window's own entry point, one after the other, against a small image that was just opened. Besides not
// crashing, each must reply exactly once, with JSON when it succeeds and never with a caught fault.
//
// The commands reach the host, so they are fenced in: every argument that names a host path is taken to a place
// below a scratch folder, which is wiped after each input; the search path holds no program, so nothing is launched
// or mounted; drives listen on a port that the system picks, never on one that another program may be about to take.

namespace {

using namespace brackwen;
namespace fs = std::filesystem;

constexpr size_t kMaxCommands = 4;

struct HostArgument {
  std::string_view command;
  std::string_view key;
};

// Every argument that a command takes as a host path.
constexpr HostArgument kHostArguments[] = {
    {"open_apfs_source", "path"},
    {"export_apfs_path", "destDir"},
    {"clone_apfs_image", "sourcePath"},
    {"clone_apfs_image", "destPath"},
    {"import_files_to_apfs", "hostPaths"},
    {"apply_overlay_to_dir", "destDir"},
    {"create_portable_access_kit", "destDir"},
    {"safe_eject_physical_disk", "devicePath"},
    {"attach_webdav_os", "driveOrMountpoint"},
};

struct Scratch {
  fs::path base;  ///< Removed at exit.
  fs::path root;  ///< Where every host path leads; made afresh for each input.
  Bytes image;
};

Bytes built_image() {
  test::ImageBuilder builder;
  builder.volume("Data")
      .file("/a/b.txt", "hello")
      .compressed_file("/a/c.bin", test::bytes_of(std::string(10000, 'c')), test::Compression::kLzvnFork)
      .symlink("/a/link", "b.txt")
      .hard_link("/a/d.txt", "/a/b.txt")
      .file("/notes.md", test::Content::prose(5000))
      .snapshot("one")
      .remove("/notes.md");
  builder.volume("Secret").encrypt("fuzz").file("/s.txt", "secret");
  return builder.build().bytes;
}

const Scratch& scratch() {
  static const Scratch* made = [] {
    const fs::path base = fs::temp_directory_path() / ("brackwen-commands-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(base);
    for (const char* folder : {"tmp", "no-programs", "no-dist"}) fs::create_directories(base / folder);
    set_environment_variable("TMPDIR", (base / "tmp").string());
    set_environment_variable("PATH", (base / "no-programs").string());
    set_environment_variable("BRACKWEN_DIST_DIR", (base / "no-dist").string());
    std::atexit([] { fs::remove_all(scratch().base); });
    return new Scratch{.base = base, .root = base / "root", .image = built_image()};
  }();
  return *made;
}

/// `given` below the root: empty, "." and ".." components, and those that hold a NUL, are dropped.
std::string fenced(std::string_view given) {
  std::string path = scratch().root.string();
  for (size_t start = 0; start <= given.size();) {
    const size_t end = std::min(given.find('/', start), given.size());
    const std::string_view part = given.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." && part.find('\0') == std::string_view::npos) {
      path += '/';
      path += part;
    }
    start = end + 1;
  }
  return path;
}

std::string json_text(std::string_view text) {
  JsonWriter json;
  json.string(text);
  return std::move(json).text();
}

bool is_fenced(const JsonValue& value) {
  if (value.type() == JsonValue::Type::Array) return std::all_of(value.items().begin(), value.items().end(), is_fenced);
  if (value.type() != JsonValue::Type::String) return true;  // refused by the command as it stands
  const fs::path path(value.string());
  const fs::path& root = scratch().root;
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end() &&
         std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool holds_parent_step(const JsonValue& value) {
  if (value.type() == JsonValue::Type::String) return value.string().find("..") != std::string::npos;
  return std::any_of(value.items().begin(), value.items().end(), holds_parent_step);
}

/// The arguments with every host path fenced in and any port left to the system, or none when that cannot be shown.
/// While a host folder is open, volume paths are host paths too: then no text may hold "..", so that only the links
/// that the path guard refuses could lead out, and the scratch folder holds none.
std::optional<std::string> fence_arguments(std::string_view command, const std::string& args, bool host_folder_open) {
  auto parsed = JsonValue::parse(args);
  if (!parsed) return args;  // no keys at all
  if (host_folder_open && holds_parent_step(*parsed)) return std::nullopt;

  std::vector<std::pair<std::pair<size_t, size_t>, std::string>> replacements;
  const auto replace = [&](const JsonValue& value) {
    if (value.type() == JsonValue::Type::String)
      replacements.push_back({value.span(), json_text(fenced(value.string()))});
  };
  for (const HostArgument& argument : kHostArguments) {
    if (argument.command != command) continue;
    const JsonValue* value = parsed->find(argument.key);
    if (!value) continue;
    replace(*value);
    if (value->type() == JsonValue::Type::Array) std::for_each(value->items().begin(), value->items().end(), replace);
  }
  if (command == "start_webdav_drive") {
    if (const JsonValue* port = parsed->find("port"); port && port->type() == JsonValue::Type::Unsigned)
      replacements.push_back({port->span(), "0"});
  }
  std::sort(replacements.begin(), replacements.end());
  std::string result;
  size_t copied = 0;
  for (const auto& [span, text] : replacements) {
    result.append(args, copied, span.first - copied);
    result += text;
    copied = span.second;
  }
  result.append(args, copied);

  const auto check = JsonValue::parse(result);
  if (!check) return std::nullopt;
  for (const HostArgument& argument : kHostArguments) {
    if (argument.command != command) continue;
    if (const JsonValue* value = check->find(argument.key); value && !is_fenced(*value)) return std::nullopt;
  }
  if (command == "start_webdav_drive") {
    if (const JsonValue* port = check->find("port");
        port && port->type() == JsonValue::Type::Unsigned && port->unsigned_value() != 0)
      return std::nullopt;
  }
  return result;
}

CommandReply call(AppState& state, std::string_view name, std::string args) {
  std::promise<CommandReply> promise;
  auto reply = promise.get_future();
  dispatch_invoke(state, name, std::move(args), [&](CommandReply r) { promise.set_value(std::move(r)); });
  return reply.get();
}

[[noreturn]] void fault(std::string_view name, std::string_view what, std::string_view text) {
  std::fprintf(stderr, "%.*s %.*s: %.*s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(what.size()),
               what.data(), static_cast<int>(std::min<size_t>(text.size(), 2000)), text.data());
  std::abort();
}

void check_reply(std::string_view name, const CommandReply& reply) {
  // For reading a saved case: BRACKWEN_FUZZ_ECHO=1 commands_fuzzer CASE
  static const bool echo = environment_variable("BRACKWEN_FUZZ_ECHO").has_value();
  if (echo) std::fprintf(stderr, "%.*s -> %s\n", static_cast<int>(name.size()), name.data(), reply.text.c_str());
  if (!reply.ok && reply.text.starts_with("Background task error: ")) fault(name, "caught a fault", reply.text);
  if (reply.ok && !JsonValue::parse(reply.text)) fault(name, "answered text that is not JSON", reply.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scratch& place = scratch();
  fs::remove_all(place.root);
  fs::create_directories(place.root);
  test::save_bytes(place.root / "disk.img", place.image);

  AppState state;
  if (!call(state, "open_apfs_source", "{\"path\":" + json_text((place.root / "disk.img").string()) + "}").ok)
    std::abort();

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  bool host_folder_open = false;
  for (size_t count = 0; count < kMaxCommands && start < input.size(); ++count) {
    const size_t end = std::min(input.find('\n', start), input.size());
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    const size_t space = std::min(line.find(' '), line.size());
    const std::string name(line.substr(0, space));
    const auto args =
        fence_arguments(name, std::string(line.substr(std::min(space + 1, line.size()))), host_folder_open);
    if (!args) continue;
    const CommandReply reply = call(state, name, *args);
    check_reply(name, reply);
    if (name == "open_apfs_source" && reply.ok)
      host_folder_open = reply.text.find(R"("sourceKind":"raw")") == std::string::npos;
    if (name == "close_apfs_source") host_folder_open = false;
  }
  (void)call(state, "close_apfs_source", "{}");
  wait_for_commands();
  fs::remove_all(place.base / "tmp");
  fs::create_directories(place.base / "tmp");
  return 0;
}
