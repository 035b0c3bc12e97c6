#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/overlay/overlay.h"
#include "core/built_images.h"
#include "support/host_files.h"

namespace brackwen::test {

/// A container whose one volume holds nothing.
inline std::shared_ptr<Container> empty_container() {
  ImageBuilder builder;
  builder.volume("Data");
  return open_container(builder);
}

/// An overlay whose staging area lies in a folder of the test's own, laid over volume 0 of `container`.
struct StagingArea {
  explicit StagingArea(std::shared_ptr<Container> laid_over = empty_container()) : container(std::move(laid_over)) {}

  TempFolder temporary;
  std::shared_ptr<Container> container;
  Volume volume = must(container->open_volume(0));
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

inline std::vector<std::string> listing_of(const StagingArea& staging, const std::string& folder);

/// The merged listing of a folder, as names with the label of staged entries; the error where it fails.
inline std::vector<std::string> listing_of(const Overlay& overlay, const Volume& volume, const std::string& folder) {
  const auto listing = overlay.list(volume, folder);
  if (!listing) return {"error: " + listing.error()};
  std::vector<std::string> names;
  for (const EntryRecord& entry : *listing) {
    names.push_back(entry.compression_label && entry.compression_label->starts_with("Overlay")
                        ? entry.name + " [" + *entry.compression_label + "]"
                        : entry.name);
  }
  return names;
}

inline std::vector<std::string> listing_of(const StagingArea& staging, const std::string& folder) {
  return listing_of(*staging, staging.volume, folder);
}

inline std::string staged_text(const Overlay& overlay, const std::string& path) {
  const auto file = overlay.find_staged_file(path);
  return file ? read_text(file->host_path) : "(not staged)";
}

}  // namespace brackwen::test
