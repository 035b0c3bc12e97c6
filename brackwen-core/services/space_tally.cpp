/*
 * Adds up files and folders as a walk reports them and turns the sums into a report with short,
 * sorted lists. Each folder entered must be left again, because the depth alone tells whether a
 * file counts towards a direct sub-folder of the root. Percentages and the extension list wait for
 * `finish`, when the total is known; it moves the report out, so it is the last call.
 */
#include "brackwen-core/services/space_tally.h"

#include <algorithm>

#include "brackwen-base/checked.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/services/name_matcher.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

constexpr size_t kMaxItems = 20;
constexpr size_t kMaxExtensions = 15;

// Spares building the path of a file that would not stay. An empty list passes on its length,
// before `back` is called.
bool makes_list(const std::vector<SpaceItem>& list, uint64_t size) {
  return list.size() < kMaxItems || size > list.back().size_bytes;
}

void insert_by_size(std::vector<SpaceItem>& list, SpaceItem item) {
  // The place is behind equal sizes: a new 200 goes into 300, 200, 100 just before the 100, so the
  // earlier item stays ahead.
  const auto place =
      std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.size_bytes < item.size_bytes; });
  list.insert(place, std::move(item));
  if (list.size() > kMaxItems) list.pop_back();
}

}  // namespace

void SpaceTally::add_file(std::string_view folder_path, std::string_view name, uint64_t size) {
  ++report_.total_files;
  report_.total_bytes = saturating_add(report_.total_bytes, size);
  // Files directly in the root count in the totals but in no sub-folder; those of 'a/b' count
  // towards 'a'.
  if (depth_ > 0) {
    ++top_folder_.file_count;
    top_folder_.size_bytes = saturating_add(top_folder_.size_bytes, size);
  }
  tally_extension(name, size);
  if (makes_list(report_.top_files, size)) {
    insert_by_size(report_.top_files, {child_volume_path(folder_path, name), std::string(name), size, 1});
  }
}

void SpaceTally::enter_folder(std::string_view name) {
  ++report_.total_dirs;
  if (depth_++ == 0) top_folder_ = {child_volume_path(report_.root_path, name), std::string(name)};
}

void SpaceTally::leave_folder() {
  if (--depth_ == 0) insert_by_size(report_.top_folders, std::exchange(top_folder_, {}));
}

void SpaceTally::tally_extension(std::string_view name, uint64_t size) {
  const auto extension = extension_of(name);
  // The files of a folder mostly share an extension; its label need not be made and looked up again for each.
  if (last_count_ == nullptr || extension.has_value() != last_extension_.has_value() ||
      (extension && *extension != *last_extension_)) {
    // The pointer stays valid as the map grows, since an unordered_map does not move its elements;
    // erasing them would break that.
    last_count_ = &extensions_[extension ? "." + to_lower(*extension) : "(no ext)"];
    last_extension_ = extension ? std::optional<std::string>(*extension) : std::nullopt;
  }
  Count& count = *last_count_;
  ++count.files;
  count.bytes = saturating_add(count.bytes, size);
}

SpaceReport SpaceTally::finish() && {
  // At least 1, so that a tree without any bytes gives 0 percent and not a division by zero.
  const auto divisor = static_cast<double>(std::max<uint64_t>(report_.total_bytes, 1));
  const auto percent_of = [&](uint64_t bytes) { return static_cast<double>(bytes) / divisor * 100.0; };
  for (SpaceItem& item : report_.top_folders) item.percent = percent_of(item.size_bytes);
  for (SpaceItem& item : report_.top_files) item.percent = percent_of(item.size_bytes);

  std::vector<ExtensionTotal>& totals = report_.by_extension;
  for (const auto& [label, count] : extensions_)
    totals.push_back({label, count.files, count.bytes, percent_of(count.bytes)});
  // Ties go by label, since the map's own order is not fixed.
  std::sort(totals.begin(), totals.end(), [](const ExtensionTotal& a, const ExtensionTotal& b) {
    return a.total_bytes != b.total_bytes ? a.total_bytes > b.total_bytes : a.extension < b.extension;
  });
  totals.resize(std::min(totals.size(), kMaxExtensions));
  report_.warnings = std::move(warnings_).finish();
  return std::move(report_);
}

}  // namespace brackwen
