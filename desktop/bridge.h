#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/command_sink.h"
#include "desktop/grants.h"

namespace brackwen {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

/// What the page asks of a native picker.
struct PickerRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::string default_path;
  std::string title;
};

/// The chosen paths; none when the user cancelled.
using PickerDone = std::function<void(std::optional<std::vector<std::string>>)>;

/// The window's native pickers. Called on the UI thread; `done` runs there once the user has chosen.
class NativePickers {
 public:
  virtual ~NativePickers() = default;
  virtual void pick(const PickerRequest& request, PickerDone done) = 0;
};

/// What the page may do to its own window. Called on the UI thread.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  /// Ends the window at once, as SIGTERM does: the page asks the user first, where there is anything to ask.
  virtual void destroy() = 0;
};

/// A call into the page: run the page function `callback` with `message` (JSON).
struct PageCall {
  uint64_t callback = 0;
  std::string message;
};

/// Names of the window's events, as the page subscribes to them.
inline constexpr std::string_view kDragEnterEvent = "brackwen://drag-enter";
inline constexpr std::string_view kDragOverEvent = "brackwen://drag-over";
inline constexpr std::string_view kDragLeaveEvent = "brackwen://drag-leave";
inline constexpr std::string_view kDragDropEvent = "brackwen://drag-drop";
/// The user asked to close the window while there is work to keep; the window stays until the page destroys it.
inline constexpr std::string_view kCloseRequestedEvent = "brackwen://close-requested";

/// Routes the page's calls: the window's own commands ("plugin:…") under the grants, every other name to the
/// application. Keeps the page's event subscriptions. Used on the UI thread only.
class Bridge {
 public:
  Bridge(CommandSink& sink, NativePickers& pickers, WindowControl& window);

  /// Answers through `respond` exactly once, perhaps later and from another thread.
  void call(std::string name, std::string args_json, const CommandCaller& caller, ReplyCallback respond);

  /// The page calls that deliver one event to its listeners.
  std::vector<PageCall> deliveries(std::string_view event, std::string_view payload_json) const;

  /// The page has gone (a reload, a navigation, its process ended): its listeners go with it, since the callback ids
  /// of the page that comes next mean other handlers, and a close request must not count on a page that is not there.
  void forget_page() { listeners_.clear(); }

 private:
  void call_window_command(std::string_view key, std::string_view args_json, const ReplyCallback& respond);
  void listen(std::string_view args_json, const ReplyCallback& respond);
  void unlisten(std::string_view args_json, const ReplyCallback& respond);
  void pick(bool save, std::string_view args_json, const ReplyCallback& respond);

  struct Listener {
    std::string event;
    uint64_t callback = 0;
  };

  CommandSink& sink_;
  NativePickers& pickers_;
  WindowControl& window_;
  std::map<uint64_t, Listener> listeners_;  ///< By event id.
  uint64_t next_event_id_ = 1;
};

/// The script that hands one call to the page's bridge object.
std::string page_call_script(const PageCall& call);

/// The payloads of the drag events.
std::string drag_payload(const std::vector<std::string>& paths, double x, double y);
std::string drag_position_payload(double x, double y);

/// The script that the window runs in its page before the page's own; it defines the page's bridge object.
extern const std::string_view kBridgeScript;

}  // namespace brackwen
