#include "app/mounted/path_guard.h"

#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

// Listings show a name that is no UTF-8 with U+FFFD in it, and that text must lead back to that entry alone: never to
// another whose name reads the same. None when several do.
HostResult<std::optional<std::string>> host_name(const HostEntry& folder, const std::string& component) {
  if (component.find(kReplacementCharacter) == std::string::npos || !folder.is_folder()) return component;
  const auto names = TRY(folder.open_folder()).names();
  if (!names) return component;
  std::optional<std::string> found;
  for (const std::string& name : *names) {
    if (utf8_lossy(name) != component) continue;
    if (found) return std::nullopt;
    found = name;
  }
  return found.value_or(component);
}

bool needs_host_names(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return name.find(kReplacementCharacter) != std::string::npos; });
}

/// None when a name is ambiguous. The names are replaced by those of the host.
HostResult<std::optional<HostEntry>> find_entry(const HostFolder& folder, std::vector<std::string>& names,
                                                LastLink last) {
  if (!needs_host_names(names)) return TRY(folder.find(names, last));
  // Name by name, each looked for in the folder that the names before it reached.
  HostEntry reached = TRY(folder.root());
  for (size_t i = 0; i < names.size(); ++i) {
    auto name = TRY(host_name(reached, names[i]));
    if (!name) return std::nullopt;
    names[i] = std::move(*name);
    const LastLink how = i + 1 == names.size() ? last : LastLink::Follow;
    reached = TRY(folder.find(std::span(names).subspan(i, 1), how, &reached));
  }
  return reached;
}

// An entry that exists is judged where it leads; a new name, or a link taken as itself, by the folder that would hold
// it.
std::string_view refusal(const HostFolder& folder, const std::vector<std::string>& names, PathUse use) {
  const bool leads_somewhere = folder.kind_anywhere(names, LastLink::Follow).has_value();
  const bool is_link = folder.kind_anywhere(names, LastLink::Keep) == FileKind::Link;
  return leads_somewhere && (!is_link || use == PathUse::Through) ? kLinkLeavesVolume : kTargetLeavesVolume;
}

}  // namespace

TextResult<std::shared_ptr<const HostFolder>> open_volume_folder(const MountedVolume& volume) {
  auto folder = HostFolder::open(volume.mount_point);
  // Nothing holds the folder between operations, so that its disk can still be unmounted: whatever its path leads to
  // now must prove to be the folder that was opened.
  if (!folder && !folder.error().is_not_found()) {
    return fail("Cannot open '{}': {}", display_text(volume.mount_point), folder.error().message());
  }
  if (!folder || folder->identity() != volume.folder_identity) return fail(folder_not_the_opened_one(volume));
  return std::make_shared<const HostFolder>(std::move(*folder));
}

std::string folder_not_the_opened_one(const MountedVolume& volume) {
  return fmt::format(
      "'{}' is no longer the folder that was opened: it was moved, replaced or unmounted. Open it again.",
      display_text(volume.mount_point));
}

TextResult<ResolvedPath> resolve_mounted_path(const MountedSource& source, size_t volume_index,
                                              std::string_view volume_path, PathUse use) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  std::string normalised = normalize_volume_path(volume_path);
  std::vector<std::string> names = path_names(normalised);
  std::shared_ptr<const HostFolder> folder = TRY(open_volume_folder(volume));

  auto entry = find_entry(*folder, names, use == PathUse::Through ? LastLink::Follow : LastLink::Keep);
  if (!entry) {
    const HostError& error = entry.error();
    if (error.is(std::errc::cross_device_link)) return fail(std::string(refusal(*folder, names, use)));
    // A folder on the way that is missing, or is no folder, holds nothing inside.
    if (error.is_not_found()) return fail(std::string(kTargetLeavesVolume));
    return fail(error);
  }
  if (!*entry) return fail(std::string(kEntryNotOnDisk));
  HostPath host_path = volume.mount_point;
  for (const std::string& name : names) host_path /= name;
  return ResolvedPath{std::move(host_path), std::move(normalised), std::move(folder), std::move(**entry)};
}

}  // namespace brackwen
