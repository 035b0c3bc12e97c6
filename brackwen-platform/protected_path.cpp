#include "brackwen-platform/protected_path.h"

namespace brackwen {
namespace {

// Where the path would lie once its missing folders were created. Links are resolved as they are met, since ".." after
// a link leaves the link's target.
HostPath resolve_as_far_as_possible(const HostPath& path) {
  HostPath resolved = path.is_absolute() ? HostPath() : canonical_path(".").value_or(HostPath());
  for (const HostPath& component : path) {
    resolved /= component;
    resolved = canonical_path(resolved).value_or(resolved.lexically_normal());
  }
  return resolved;
}

}  // namespace

ProtectedPath::ProtectedPath(const HostPath& path) {
  if (const auto found = metadata(path)) {
    id_ = found->id;
    is_folder_ = found->kind == FileKind::Directory;
  }
}

bool ProtectedPath::covers(const HostPath& path) const {
  if (!id_) return false;
  const auto is_protected = [&](const HostPath& candidate) {
    const auto found = metadata(candidate);
    return found && found->id == *id_;
  };
  // The common case, asked once for every file of an export.
  if (!is_folder_ && is_folder(path.parent_path())) return is_protected(path);

  for (HostPath ancestor = resolve_as_far_as_possible(path);; ancestor = ancestor.parent_path()) {
    if (is_protected(ancestor)) return true;
    if (!ancestor.has_relative_path()) return false;
  }
}

}  // namespace brackwen
