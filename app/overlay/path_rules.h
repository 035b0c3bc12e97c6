#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brackwen-base/result.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/host_path.h"

// The rules that every staged change, and every change of a host-mounted volume, shares. None of them touches the
// disk or any shared state.

namespace brackwen {

/// The name of a source's staging folder is made from its container's UUID: at most 40 characters of it, each one
/// that is not an ASCII letter or digit turned into "_".
std::string staging_label(std::string_view container_uuid);

/// Where the copy of a staged entry lives: `staging_dir` joined with the volume path, so that it never lies outside.
/// Fails with "Invalid overlay target path" for the root and with "Unsafe overlay path: {}" (the path as given) when a
/// component is not a plain name.
TextResult<HostPath> staged_host_path(const HostPath& staging_dir, std::string_view volume_path);

/// The folder that holds an entry; "/" for the root itself.
std::string parent_volume_path(std::string_view volume_path);

/// An entry of a folder. The name is taken as it is: neither trimmed nor checked.
std::string join_volume_path(std::string_view folder, std::string_view name);

/// Refuses a name that is blank, "." or ".." (white space around it ignored), or holds "/" or NUL, with
/// "Geçersiz dosya/klasör adı: '{}'". A backslash is a character like any other. It only checks: callers go on with
/// the name as given.
TextResult<void> validate_entry_name(std::string_view name);

/// Refuses ("Unsafe overlay path: {}") a path with a ".." name, before normalising would aim it at another entry.
TextResult<void> refuse_dot_dot(std::string_view path);

/// How many numbered copy names an entry has: " copy", then " copy 2" up to this.
inline constexpr uint32_t kMaxCopyNumber = 999;

/// The name of an entry's `number`th copy: "a copy.txt", then "a copy 2.txt"; a name whose only "." leads it has no
/// extension. Staged changes and host folders both take copies' names from here.
std::string copy_name(std::string_view name, uint32_t number);

/// What an import says of an entry that it leaves out, named by `shown`, its path below what was chosen: links, which
/// could lead anywhere, devices and FIFOs and sockets, whose reads could wait for ever. None for a file or a folder.
std::optional<std::string> left_out_text(FileKind kind, std::string_view shown);

/// Whether `path` is `folder` itself or lies below it. Both are normalised volume paths.
bool is_at_or_below(std::string_view path, std::string_view folder);

}  // namespace brackwen
