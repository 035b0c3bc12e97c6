#include "app/mounted/path_guard.h"

#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

HostPath canonical_root(const MountedVolume& volume) {
  return canonical_path(volume.mount_point).value_or(volume.mount_point);
}

bool is_inside(const HostPath& root, const HostPath& path) {
  const auto canonical = canonical_path(path);
  return canonical && is_within(*canonical, root);
}

// Listings show a name that is no UTF-8 with U+FFFD in it, and that text must lead back to that entry alone: never to
// another whose name reads the same.
std::optional<std::string> host_name(const HostPath& folder, std::string_view component) {
  if (component.find(kReplacementCharacter) == std::string_view::npos) return std::string(component);
  const auto names = list_folder(folder);
  if (!names) return std::string(component);
  std::optional<std::string> found;
  for (const std::string& name : *names) {
    if (utf8_lossy(name) != component) continue;
    if (found) return std::nullopt;
    found = name;
  }
  return found.value_or(std::string(component));
}

}  // namespace

bool leads_inside(const MountedVolume& volume, const HostPath& path) { return is_inside(canonical_root(volume), path); }

TextResult<ResolvedPath> resolve_mounted_path(const MountedSource& source, size_t volume_index,
                                              std::string_view volume_path, PathUse use) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  ResolvedPath resolved{volume.mount_point, normalize_volume_path(volume_path)};

  std::string_view rest = resolved.volume_path;
  while (rest.size() > 1) {
    rest.remove_prefix(1);
    const std::string_view component = rest.substr(0, rest.find('/'));
    rest.remove_prefix(component.size());
    const auto name = host_name(resolved.host_path, component);
    if (!name) return fail(std::string(kEntryNotOnDisk));
    resolved.host_path /= *name;
  }

  // The root is the mount point, which may well be a link: its folder lies outside by nature.
  if (resolved.volume_path == "/") use = PathUse::Through;
  const HostPath root = canonical_root(volume);
  const auto itself = link_metadata(resolved.host_path);
  const bool is_link = itself && itself->kind == FileKind::Link;
  const bool leads_somewhere = metadata(resolved.host_path).has_value();
  if (leads_somewhere && (!is_link || use == PathUse::Through)) {
    if (!is_inside(root, resolved.host_path)) return fail(std::string(kLinkLeavesVolume));
    return resolved;
  }
  // A link that is not followed, or a name that leads nowhere yet: what matters is the folder that holds it.
  if (!resolved.host_path.has_relative_path() || !is_inside(root, resolved.host_path.parent_path())) {
    return fail(std::string(kTargetLeavesVolume));
  }
  return resolved;
}

}  // namespace brackwen
