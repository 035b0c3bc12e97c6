#pragma once

#include <string>
#include <string_view>
#include <vector>

// A volume path is "/" for the root, and otherwise "/" before each name.

namespace brackwen {

/// The volume path that a text stands for: only "/" separates names, empty names and "." are dropped, and ".." takes
/// away the name before it (none above the root). A name's bytes are never changed: white space and backslashes are
/// ordinary characters of a name, so every spelling of a path leads to the one entry that its names say.
std::string normalize_volume_path(std::string_view text);

/// The names of a normalised volume path, from the root down; none for "/".
std::vector<std::string> path_names(std::string_view path);

/// The path of an entry of a folder.
std::string child_volume_path(std::string_view folder, std::string_view name);

/// The text behind the last "/"; all of it when there is none.
std::string_view last_component(std::string_view path);

}  // namespace brackwen
