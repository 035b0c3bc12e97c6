#pragma once

#include <string_view>

namespace brackwen {

/// Who is calling a window command: the window's label, and whether the page is the application's own.
struct CommandCaller {
  std::string_view window_label;
  bool own_page = false;
};

/// The window's own commands that the page of the window "main" may call, keyed "plugin:<group>|<command>".
/// Nothing else is granted: no other window, no remote page. The application's commands need no grant.
bool is_granted(std::string_view command_key, const CommandCaller& caller);

/// The number of granted keys, for the table's own check.
size_t granted_command_count();

}  // namespace brackwen
