#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace brackwen {

class Volume;

/// Finds the files of a walk that share one data stream. A clone has a stream of its own, so two inodes with one
/// stream id would each give the same bytes under their own names. It keeps the streams whose id is not their inode's
/// own, which a healthy volume has for clones alone, and two bits for each other file met; where those bits say that
/// a clone's stream may be another file's, that file's inode is read to tell.
class SharedStreams {
 public:
  explicit SharedStreams(const Volume& volume) : volume_(volume) {}

  /// The warning, naming both files, when the file `oid` at `path` has the stream of another file met before it.
  std::optional<std::string> note(uint64_t oid, uint64_t stream, std::string_view path);

 private:
  struct Clone {
    uint64_t oid = 0;
    std::string path;
  };

  bool may_have_met(uint64_t oid) const;
  void remember(uint64_t oid);

  const Volume& volume_;
  std::unordered_map<uint64_t, Clone> clones_;  ///< By stream id.
  std::unique_ptr<uint64_t[], void (*)(void*)> met_{nullptr, nullptr};
};

}  // namespace brackwen
