/*
 * Turns names found in a volume into names that a host folder can store, and keeps entries of one
 * export from landing on each other. A name is first cleaned or refused by the host's rules;
 * `claim` then numbers it when it collides with one given out earlier in that folder. Given names
 * are kept both as written and in lower case, since a host may or may not ignore case.
 */
#include "brackwen-core/services/export_names.h"

#include <algorithm>

#include "brackwen-base/unicode.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

// The length is given because the NUL would otherwise end the literal.
constexpr std::string_view kPosixForbidden("/\0", 2);
constexpr std::string_view kWindowsSeparators("/\\\0", 3);
constexpr std::string_view kWindowsForbidden = "\"*:<>?|";

bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && to_ascii_lower(name[0]) >= 'a' && to_ascii_lower(name[0]) <= 'z';
}

std::string replaced(std::string_view name, std::string_view forbidden) {
  std::string cleaned(name);
  std::replace_if(
      cleaned.begin(), cleaned.end(), [&](char c) { return forbidden.find(c) != std::string_view::npos; }, '_');
  return cleaned;
}

}  // namespace

Result<std::string> host_name(std::string_view name, HostNameRules rules) {
  // Only '_' is put in below, so a name that passes here cannot turn into '.' or '..' later.
  if (name.empty() || name == "." || name == "..") return fail(ApfsError::unsafe_path(name));
  if (rules == HostNameRules::Posix) return replaced(name, kPosixForbidden);
  // A separator or drive there would lead elsewhere on a host that reads them so.
  if (has_drive_prefix(name) || name.find_first_of(kWindowsSeparators) != std::string_view::npos) {
    return fail(ApfsError::unsafe_path(name));
  }
  // '12:30' gets this far, as '1' is no drive letter, and becomes '12_30'; 'c:x' was refused
  // above.
  return replaced(name, kWindowsForbidden);
}

Result<HostPath> safe_join(const HostPath& folder, std::string_view name, HostNameRules rules) {
  return folder / TRY(host_name(name, rules));
}

std::optional<std::string> rename_warning(std::string_view name, const HostPath& stored, bool was_taken) {
  const std::string stored_name = stored.filename().string();
  if (stored_name == name) return std::nullopt;
  return fmt::format("'{}' was exported as '{}' because {}", name, display_text(stored.filename()),
                     was_taken ? "its name was already taken" : "the host cannot store its name");
}

bool ExportNames::resembles_earlier(const HostPath& target) const {
  return first_by_lower_name_.contains(to_lower(target.filename().string()));
}

HostPath ExportNames::claim(const HostPath& target) {
  HostPath free = target;
  // Each try starts from the target's own stem, so 'a.txt' becomes 'a (2).txt' and then 'a
  // (3).txt', never 'a (2) (3).txt'. The counter serves all names of the folder and does not go
  // back.
  while (is_taken(free)) {
    free.replace_filename(
        fmt::format("{} ({}){}", target.stem().string(), ++last_number_, target.extension().string()));
  }
  const std::string name = free.filename().string();
  names_.insert(name);
  first_by_lower_name_.emplace(to_lower(name), name);
  return free;
}

bool ExportNames::is_taken(const HostPath& target) const {
  const std::string name = target.filename().string();
  const auto similar = first_by_lower_name_.find(to_lower(name));
  if (similar == first_by_lower_name_.end()) return false;
  // Names that differ in case alone collide only if the host resolves both to one file.
  return names_.contains(name) || is_same_file(target, target.parent_path() / similar->second);
}

}  // namespace brackwen
