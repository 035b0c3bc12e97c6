/*
 * Decides whether a "plugin:" call may run, by a fixed table of groups and their commands.
 * `is_granted` checks the caller, splits the key into group and command, and has `list_holds`
 * search that group's list; what the table does not name is refused. `granted_command_count`
 * counts the words of the same table.
 */
#include "desktop/grants.h"

#include <array>

namespace brackwen {
namespace {

// The words of `commands` must be parted by exactly one space, with none at either end, because
// the count goes by the spaces.
struct GrantGroup {
  std::string_view name;
  // Space-separated, so that the table stays as compact as it reads.
  std::string_view commands;
};

// The default sets of the window's own groups, plus close, destroy, set_focus and set_title of "window", and of
// the two plug-ins only their pickers and the reveal command (with its URL scope).
constexpr std::array<GrantGroup, 11> kGrants{{
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
     "shell_version"},
    {"dialog", "open save"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"opener", "reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors close current_monitor cursor_position destroy get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
     "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor scene_identifier set_focus set_title theme title"},
}};

// `build_app_context` gives the window this same label; the two must change together.
constexpr std::string_view kGrantedWindow = "main";

// Compares whole words, so `set_icon` is not found through `set_icon_as_template`. For `save` in
// "open save", "open" fails, five characters are dropped, and the rest matches as the last word.
bool list_holds(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const size_t space = list.find(' ');
    if (list.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

bool is_granted(std::string_view command_key, const CommandCaller& caller) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!caller.own_page || caller.window_label != kGrantedWindow || !command_key.starts_with(kPrefix)) return false;
  command_key.remove_prefix(kPrefix.size());
  // The key splits at its first bar: `plugin:dialog|save` gives `dialog` and `save`. Another bar
  // would stay in the command, which then matches no word.
  const size_t bar = command_key.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string_view group = command_key.substr(0, bar);
  const std::string_view command = command_key.substr(bar + 1);
  if (command.empty()) return false;
  // The first group of that name settles the answer, so a group's commands must all stand in one
  // row.
  for (const auto& grant : kGrants)
    if (grant.name == group) return list_holds(grant.commands, command);
  return false;
}

// Counts one for the start of each list and one for each space: "open save" gives 2.
size_t granted_command_count() {
  size_t count = 0;
  for (const auto& grant : kGrants)
    for (size_t at = 0; at != std::string_view::npos; at = grant.commands.find(' ', at + 1)) ++count;
  return count;
}

}  // namespace brackwen
