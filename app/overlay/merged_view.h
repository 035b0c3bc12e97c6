#pragma once

// Private to the overlay: what a folder holds once the staged changes lie over the volume's listing.

#include <string>
#include <vector>

#include "app/overlay/overlay_state.h"
#include "brackwen-core/volume/entry.h"

namespace brackwen {

enum class EntryOrigin { Volume, StagedFolder, StagedFile };

struct MergedEntry {
  EntryRecord record;
  EntryOrigin origin;
};

/// The children of `folder`, a normalised path, in no fixed order. `listing` is the volume's, empty when it has none.
std::vector<MergedEntry> merged_children(const OverlayState& state, const std::string& folder,
                                         std::vector<EntryRecord> listing);

}  // namespace brackwen
