#include "brackwen-core/services/export_names.h"

#include <algorithm>

#include "brackwen-base/unicode.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

constexpr std::string_view kSeparators("/\\\0", 3);
constexpr std::string_view kForbidden = "\"*:<>?|";

bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && to_ascii_lower(name[0]) >= 'a' && to_ascii_lower(name[0]) <= 'z';
}

}  // namespace

Result<HostPath> safe_join(const HostPath& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || has_drive_prefix(name) ||
      name.find_first_of(kSeparators) != std::string_view::npos) {
    return fail(ApfsError::unsafe_path(name));
  }
  std::string cleaned(name);
  std::replace_if(
      cleaned.begin(), cleaned.end(), [](char c) { return kForbidden.find(c) != std::string_view::npos; }, '_');
  return folder / cleaned;
}

bool ExportNames::resembles_earlier(const HostPath& target) const {
  return first_by_lower_name_.contains(to_lower(target.filename().string()));
}

HostPath ExportNames::claim(const HostPath& target) {
  HostPath free = target;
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
  return names_.contains(name) || is_same_file(target, target.parent_path() / similar->second);
}

}  // namespace brackwen
