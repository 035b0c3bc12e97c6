#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/overlay/overlay.h"
#include "core/built_images.h"
#include "support/host_files.h"

namespace brackwen::test {

/// An overlay whose staging area lies in a folder of the test's own.
struct StagingArea {
  TempFolder temporary;
  std::shared_ptr<Overlay> overlay = must(Overlay::create("UUID", temporary.path()));

  Overlay& operator*() const { return *overlay; }
  Overlay* operator->() const { return overlay.get(); }
};

/// The changes as "path action" lines, with " <- from" for a rename and " (n)" for a staged file's size.
inline std::vector<std::string> changes_of(const OverlaySummary& summary) {
  std::vector<std::string> lines;
  for (const OverlayChange& change : summary.changes) {
    std::string line = change.path + " " + change.action;
    if (change.action != "mkdir" && change.action != "deleted") line += fmt::format(" ({})", change.size_bytes);
    if (change.renamed_from) line += " <- " + *change.renamed_from;
    lines.push_back(std::move(line));
  }
  return lines;
}

inline std::vector<std::string> changes_of(const Overlay& overlay) { return changes_of(overlay.summary()); }

/// The merged listing of a folder of volume 0, as names with the label of staged entries.
inline std::vector<std::string> listing_of(const Overlay& overlay, const Container& container,
                                           const std::string& folder) {
  auto listing = must(container.open_volume(0)).list_dir(folder);
  std::vector<std::string> names;
  for (const EntryRecord& entry : overlay.merge_listing(folder, listing.value_or(std::vector<EntryRecord>{}))) {
    names.push_back(entry.compression_label && entry.compression_label->starts_with("Overlay")
                        ? entry.name + " [" + *entry.compression_label + "]"
                        : entry.name);
  }
  return names;
}

inline std::string staged_text(const Overlay& overlay, const std::string& path) {
  const auto file = overlay.find_staged_file(path);
  return file ? read_text(file->host_path) : "(not staged)";
}

}  // namespace brackwen::test
