/*
 * Builds volume paths and takes them apart by text alone, without asking whether an entry exists.
 */
#include "brackwen-core/volume/path.h"

#include <algorithm>

namespace brackwen {

std::string normalize_volume_path(std::string_view text) {
  std::string path;
  while (!text.empty()) {
    const std::string_view component = text.substr(0, text.find('/'));
    text.remove_prefix(std::min(text.size(), component.size() + 1));
    if (component == "..") {
      // A path that is not empty starts with "/", so rfind always finds one: "/a/b" becomes "/a",
      // and "/a" becomes empty, which is returned as "/".
      path.resize(path.empty() ? 0 : path.rfind('/'));
    } else if (!component.empty() && component != ".") {
      (path += '/') += component;
    }
  }
  return path.empty() ? "/" : path;
}

std::vector<std::string> path_names(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::string_view name = path.substr(0, path.find('/'));
    if (!name.empty()) names.emplace_back(name);
    path.remove_prefix(std::min(path.size(), name.size() + 1));
  }
  return names;
}

std::string child_volume_path(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  // The root's own "/" is left out, or its children would begin with two.
  if (folder != "/") path += folder;
  (path += '/') += name;
  return path;
}

std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

}  // namespace brackwen
