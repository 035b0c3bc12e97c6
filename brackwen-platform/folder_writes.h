#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brackwen-platform/atomic_file.h"
#include "brackwen-platform/open_folder.h"
#include "brackwen-platform/stream_copy.h"

// Every write into a host folder goes through here. It works beneath a folder held open, so a folder that is renamed
// or swapped for a link meanwhile leads nowhere else; a file is written under a temporary name that no entry had and
// takes its name only when complete; and an entry is replaced only where the caller says so.

namespace brackwen {

/// What has a target's name in a folder, as a write sees it.
enum class TargetState {
  Missing,
  Folder,  ///< A real folder, not a link to one.
  Taken,   ///< Anything else: a file, a link, a device.
};

HostResult<TargetState> target_state(const OpenFolder& folder, std::string_view name);

/// Creates the destination with its missing parents and holds it open. Links on the way are followed: the user named
/// it.
HostResult<OpenFolder> open_destination(const HostPath& destination);

/// The folder `name` of `parent`, made when it is missing and never entered through a link. Anything else with the name
/// is `file_exists`, unless `existing` says to replace it: then it is removed first.
HostResult<OpenFolder> enter_folder(const OpenFolder& parent, std::string_view name, Existing existing);

struct FileCopy {
  Existing existing = Existing::Keep;
  bool with_digest = false;
  /// The source's permission bits, or else the host's default for a new file.
  bool keep_permissions = true;
};

/// Copies a regular file to the entry `name` of `folder`. Nothing is left behind after a failure.
HostResult<CopyOutcome> copy_file_into(const ReadOnlyFile& input, const OpenFolder& folder, std::string_view name,
                                       const FileCopy& how);

/// Writes a whole file to the entry `name` of `folder`.
HostResult<void> write_file_into(const OpenFolder& folder, std::string_view name, ByteView content, Existing existing);

/// The targets of one write that may be replaced, by their paths below its destination ("a.txt", "d/b.txt").
class Replaceable {
 public:
  /// Whatever has a target's name.
  static Replaceable everything();

  void add(std::string path);
  /// Whether anything was found; for a write of everything, false.
  bool empty() const { return paths_.empty(); }
  Existing at(std::string_view path) const;

  /// "3 existing files would be replaced: a.txt, d/b.txt, c.txt": the first five in the order found.
  std::string refusal() const;

 private:
  bool everything_ = false;
  std::vector<std::string> paths_;
  std::unordered_set<std::string> lookup_;
};

/// "a.txt, b.txt", at most five, then ", and {M} more".
std::string list_paths(const std::vector<std::string>& paths);

/// The warning for a target that something else took while the copy ran, and that was kept.
std::string appeared_text(std::string_view path);

}  // namespace brackwen
