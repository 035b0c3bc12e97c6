#pragma once

#include <string>
#include <string_view>
#include <vector>

// A volume path is "/" for the root, and otherwise "/" before each name.

namespace brackwen {

/// The volume path that a text stands for. A text that already has that form is left alone, because names may end in
/// white space or hold backslashes. Any other is trimmed, its backslashes count as slashes, and "." and ".." are
/// resolved.
std::string normalize_volume_path(std::string_view text);

/// The names of a normalised volume path, from the root down; none for "/".
std::vector<std::string> path_names(std::string_view path);

/// The path of an entry of a folder.
std::string child_volume_path(std::string_view folder, std::string_view name);

/// The text behind the last "/"; all of it when there is none.
std::string_view last_component(std::string_view path);

}  // namespace brackwen
