/*
 * Works out, from text alone, where a staged entry's copy lies, which names are acceptable and
 * what a copy is called. Paths are normalised before they are split or joined, but a ".." is
 * looked for in the text as given, since normalising would remove it.
 */
#include "app/overlay/path_rules.h"

#include <algorithm>

#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

constexpr size_t kMaxLabelCharacters = 40;

// Compares code points itself because `std::isalnum` depends on the locale and is undefined for
// values beyond `unsigned char`.
bool is_ascii_alphanumeric(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Before normalisation resolves them, since a ".." would otherwise quietly aim the change at another entry.
bool has_dot_dot_component(std::string_view text) {
  const std::vector<std::string> names = path_names(text);
  return std::ranges::find(names, "..") != names.end();
}

}  // namespace

// Counts code points, not bytes, and each gives one ASCII character: "1-é" becomes "1__".
std::string staging_label(std::string_view container_uuid) {
  std::string label;
  for (size_t taken = 0; taken < kMaxLabelCharacters && !container_uuid.empty(); ++taken) {
    const char32_t c = take_code_point(container_uuid);
    label += is_ascii_alphanumeric(c) ? static_cast<char>(c) : '_';
  }
  return label;
}

TextResult<HostPath> staged_host_path(const HostPath& staging_dir, std::string_view volume_path) {
  const std::string normalized = normalize_volume_path(volume_path);
  if (normalized == "/") return fail(std::string("Invalid overlay target path"));
  if (has_dot_dot_component(volume_path)) return fail("Unsafe overlay path: {}", volume_path);

  HostPath path = staging_dir;
  // Without its leading "/" the path is relative. Joining an absolute path with `/=` would replace
  // the staging folder instead of extending it.
  for (const HostPath& component : HostPath(normalized.substr(1))) {
    if (component.empty() || component == "." || component == ".." || component.has_root_path()) {
      return fail("Unsafe overlay path: {}", volume_path);
    }
    path /= component;
  }
  return path;
}

std::string parent_volume_path(std::string_view volume_path) {
  const std::string normalized = normalize_volume_path(volume_path);
  const size_t slash = normalized.rfind('/');
  // For "/a" the only slash is at 0, and cutting there would give an empty string instead of "/".
  return slash == 0 ? "/" : normalized.substr(0, slash);
}

std::string join_volume_path(std::string_view folder, std::string_view name) {
  return child_volume_path(normalize_volume_path(folder), name);
}

TextResult<void> validate_entry_name(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  // The explicit length 2 keeps the NUL in the set, which a plain literal would end at.
  if (trimmed.empty() || trimmed == "." || trimmed == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return fail("Geçersiz dosya/klasör adı: '{}'", name);
  }
  return {};
}

TextResult<void> refuse_dot_dot(std::string_view path) {
  if (has_dot_dot_component(path)) return fail("Unsafe overlay path: {}", path);
  return {};
}

std::string copy_name(std::string_view name, uint32_t number) {
  const std::string suffix = number == 1 ? " copy" : fmt::format(" copy {}", number);
  // Only the last "." counts: "a.tar.gz" becomes "a.tar copy.gz".
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}{}", name, suffix);
  return fmt::format("{}{}.{}", name.substr(0, dot), suffix, name.substr(dot + 1));
}

std::optional<std::string> left_out_text(FileKind kind, std::string_view shown) {
  switch (kind) {
    case FileKind::File:
    case FileKind::Directory: return std::nullopt;
    case FileKind::Link: return fmt::format("Skipped link: {}", shown);
    case FileKind::Device: return fmt::format("Skipped device: {}", shown);
    case FileKind::Other: return fmt::format("Skipped FIFO or socket: {}", shown);
  }
  return std::nullopt;
}

bool is_at_or_below(std::string_view path, std::string_view folder) {
  // The root already ends in "/", so the test below would look for a second one and refuse "/a".
  if (folder == "/") return true;
  // The character after the prefix must be "/", or "/ab" would pass as below "/a". Comparing sizes
  // first keeps that index in range.
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace brackwen
