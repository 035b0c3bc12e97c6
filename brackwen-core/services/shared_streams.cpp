/*
 * Warns when a file's data stream also belongs to another inode, either one noted earlier or the
 * one whose id the stream carries.
 */
#include "brackwen-core/services/shared_streams.h"

#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {

std::optional<std::string> SharedStreams::note_stream(uint64_t oid, uint64_t stream, std::string_view folder_path,
                                                      std::string_view name) {
  const auto shared = [&](std::string_view other) {
    return fmt::format("'{}' (inode {}) and {} share data stream {}: the same bytes would be given under both names",
                       child_volume_path(folder_path, name), oid, other, stream);
  };
  const auto clone = clones_.find(stream);
  // The same inode under a second name is no other file, so a hard link gives no warning.
  if (clone != clones_.end() && clone->second.oid != oid) {
    return shared(fmt::format("'{}' (inode {})", clone->second.path, clone->second.oid));
  }
  if (stream == oid || clone != clones_.end()) return std::nullopt;
  // Inode 20 with stream 7 is kept under 7, so that a later inode 7 or 30 with that stream is
  // caught by the lookup above.
  clones_.emplace(stream, Clone{oid, child_volume_path(folder_path, name)});
  // The file whose own id this stream has, wherever it lies.
  const auto owner = volume_.read_inode(stream);
  if (!owner || owner->private_id != stream || owner->kind() != EntryKind::File) return std::nullopt;
  return shared(fmt::format("inode {}{}", stream, owner->name ? fmt::format(" ('{}')", *owner->name) : ""));
}

}  // namespace brackwen
