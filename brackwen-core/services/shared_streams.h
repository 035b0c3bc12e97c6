#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace brackwen {

class Volume;

/// Finds the files of a walk that share one data stream. A clone has a stream of its own, so two inodes with one
/// stream id would each give the same bytes under their own names. It keeps the streams whose id is not their inode's
/// own, which a healthy volume has for clones alone, and reads the inode of that id, which only a file whose stream it
/// is may have.
class SharedStreams {
 public:
  explicit SharedStreams(const Volume& volume) : volume_(volume) {}

  /// The warning, naming both files, when the file `oid`, named `name` in the folder at `folder_path`, has the stream
  /// of another file.
  std::optional<std::string> note(uint64_t oid, uint64_t stream, std::string_view folder_path, std::string_view name) {
    // Nearly every file has a stream of its own id, and until a clone is met there is nothing to look up.
    if (stream == oid && clones_.empty()) return std::nullopt;
    return note_stream(oid, stream, folder_path, name);
  }

 private:
  std::optional<std::string> note_stream(uint64_t oid, uint64_t stream, std::string_view folder_path,
                                         std::string_view name);

  struct Clone {
    uint64_t oid = 0;
    std::string path;
  };

  const Volume& volume_;
  std::unordered_map<uint64_t, Clone> clones_;  ///< By stream id.
};

}  // namespace brackwen
