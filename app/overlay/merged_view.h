#pragma once

// Private to the overlay: the entries that the staged changes and the volume show together, found as the volume finds
// its own. The caller holds the overlay's lock.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/overlay/overlay_state.h"
#include "brackwen-core/volume/entry.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {

enum class EntryOrigin { Volume, StagedFolder, StagedFile };

/// An entry of the merged view.
struct ViewEntry {
  std::string path;  ///< As stored: the volume's spelling of its names, or the staged one.
  EntryKind kind = EntryKind::Directory;
  EntryOrigin origin = EntryOrigin::Volume;

  bool is_folder() const { return kind == EntryKind::Directory; }
};

struct MergedEntry {
  EntryRecord record;
  EntryOrigin origin;
};

/// The staged changes laid over one volume. A staged entry shows wherever it is staged, since a change never stages
/// below what the view does not show, and taking an entry away forgets what was staged below it; an entry of the
/// volume shows unless a deletion hides it.
class MergedView {
 public:
  MergedView(const OverlayState& state, const Volume& volume)
      : state_(state), volume_(volume), rule_(volume.name_rule()) {}

  const NameRule& rule() const { return rule_; }

  /// None where the view shows nothing. Fails only where the volume cannot say.
  TextResult<std::optional<ViewEntry>> find(std::string_view path) const;

  /// The entry of `folder` that the volume's rule takes for `name`, the one spelled so first.
  TextResult<std::optional<ViewEntry>> child(const ViewEntry& folder, std::string_view name) const;

  /// Fails as the volume does where the view shows no folder at the path.
  TextResult<ViewEntry> folder(std::string_view path) const;

  /// The volume's own entry that a staged entry at `path` stands over, unless a deletion hides it.
  TextResult<std::optional<ViewEntry>> volume_entry(const std::string& path) const;

  /// Refuses ("'{}' adında bir öğe zaten var.") a name that `folder` holds.
  TextResult<void> refuse_taken(const ViewEntry& folder, std::string_view name) const;

  /// What `folder` holds, in no fixed order.
  TextResult<std::vector<MergedEntry>> children(const ViewEntry& folder) const;

 private:
  std::optional<ViewEntry> staged_child(const std::string& folder, std::string_view name) const;

  const OverlayState& state_;
  const Volume& volume_;
  NameRule rule_;
};

/// Takes an entry out of the view: forgets what is staged at and below it, and hides the volume's entry that shows
/// there. Fails, changing nothing, where the volume cannot say.
TextResult<void> take_away(OverlayState& state, const MergedView& view, const ViewEntry& entry);

/// A failure of the volume's own kind for a path that the view does not show.
std::string not_found_text(std::string_view path);

}  // namespace brackwen
