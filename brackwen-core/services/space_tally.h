#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brackwen-core/services/space.h"
#include "brackwen-core/services/walk_warnings.h"

namespace brackwen {

/// Builds a `SpaceReport` from a depth-first walk, of a volume or of a host folder. It keeps only the items that can
/// still make the lists; of equal ones, those met first.
class SpaceTally {
 public:
  explicit SpaceTally(std::string root_path) : report_{.root_path = std::move(root_path)} {}

  /// Counts a regular file of the folder at the volume path `folder_path`.
  void add_file(std::string_view folder_path, std::string_view name, uint64_t size);

  /// Counts a folder; everything until the matching `leave_folder` lies inside it.
  void enter_folder(std::string_view name);
  void leave_folder();

  /// Says what the walk could not count.
  void warn(std::string text) { warnings_.add(std::move(text)); }

  SpaceReport finish() &&;

 private:
  struct Count {
    uint64_t files = 0;
    uint64_t bytes = 0;
  };

  void tally_extension(std::string_view name, uint64_t size);

  SpaceReport report_;
  size_t depth_ = 0;
  SpaceItem top_folder_;  ///< The direct sub-folder that the walk is in.
  std::unordered_map<std::string, Count> extensions_;
  std::optional<std::string> last_extension_;  ///< As the name has it, before it is lower-cased.
  Count* last_count_ = nullptr;                ///< Its count.
  WalkWarnings warnings_;
};

}  // namespace brackwen
