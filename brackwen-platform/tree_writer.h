#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/protected_path.h"

// The one writer of trees into a host folder. Export, the host copies, apply and import each read their own source
// and hand it here, so that what stands in the way, what may be replaced, how deep a tree may go and what counts as
// written are decided in one place. A write is looked over whole before anything is written: a refusal leaves the
// host as it was.

namespace brackwen {

/// Levels of folders below the top of a tree. A deeper tree is refused before anything is written.
constexpr size_t kMaxWrittenDepth = 64;

/// Why a source could not give an entry.
struct SourceError {
  std::string message;
  /// The whole write stops with it (a cancel, or the very folder asked for): what came before is kept.
  bool ends_write = false;
};

template <class T>
using SourceResult = Expected<T, SourceError>;

struct SourceEntry {
  enum class Kind { Folder, File, Link };
  Kind kind = Kind::File;
  std::string name;   ///< The name that it takes in its host folder.
  std::string shown;  ///< Its own name, as a warning shows it.
  /// A file's permission bits, or else the host's default.
  std::optional<uint32_t> permissions;
  /// The modification and access times that it keeps, a folder's once all that it holds is written; or else the
  /// host's.
  std::optional<FileTimes> times;
  size_t index = 0;  ///< The source's own.
};

/// A folder of what is written. The writer asks for each folder and file once a walk, on the thread that writes.
class SourceFolder {
 public:
  virtual ~SourceFolder() = default;

  struct Listing {
    std::vector<SourceEntry> entries;   ///< In the order in which they are written.
    std::vector<std::string> warnings;  ///< About what the listing itself left out.
  };
  virtual SourceResult<Listing> list() = 0;

  virtual SourceResult<std::unique_ptr<SourceFolder>> folder(const SourceEntry& entry) = 0;

  /// Copies a file's content into `file`, which the writer commits. A write into `file` that fails is told by `file`,
  /// and is the writer's to answer: this need only pass it on.
  virtual SourceResult<CopyOutcome> copy(const SourceEntry& entry, AtomicFile& file, bool with_digest) = 0;

  /// Called before an entry is looked for or written at `target` (below the destination), after every entry before
  /// it has its name there: the source may give it another name, and answer a warning that says so.
  virtual std::optional<std::string> settle_name(SourceEntry& /*entry*/, const HostPath& /*target*/) {
    return std::nullopt;
  }

  /// What a link leads to, for its warning.
  virtual std::string link_target(const SourceEntry& /*entry*/) { return {}; }

  /// Called with the target folder of this folder once it is entered at the top of the tree, to refuse one that lies
  /// within what is read (a folder copied into itself would be copied for as long as there is room).
  virtual SourceResult<void> check_target(const OpenFolder& /*target*/) { return {}; }
};

/// A source, read from its top once for the look-ahead and once more for the write.
class TreeSource {
 public:
  virtual ~TreeSource() = default;
  /// A folder whose entries go into the destination itself.
  virtual SourceResult<std::unique_ptr<SourceFolder>> top() = 0;
};

/// What the writer does with the links that it meets.
enum class Links {
  Skip,
  Warn,  ///< Skips them, counting each, with a warning.
  Omit,  ///< Leaves them out, as what could not be copied.
};

struct TreeOptions {
  /// The destination's path, for the texts and the protected entry.
  HostPath destination;
  /// Nothing is written onto it or into it.
  ProtectedPath protect;
  Links links = Links::Skip;
  /// Of each file at the top of the tree.
  bool with_digest = false;
  /// Where an entry left out fails the whole write anyway, the writer stops at the first.
  bool stop_at_omission = false;
};

/// What the look-ahead found on the host.
struct TreePlan {
  /// Files that the write would replace, by their paths below the destination.
  Replaceable existing;
  std::vector<std::string> folders_in_the_way;  ///< Where files go.
  std::vector<std::string> files_in_the_way;    ///< Anything but a real folder where a folder goes.
  std::optional<std::string> too_deep;          ///< The first folder past the limit.

  /// Why the write may not go ahead whatever the user answers; none when it may.
  std::optional<std::string> refusal() const;
};

/// Something of the source that was not written.
struct Omission {
  std::string path;  ///< Below the destination.
  std::string name;  ///< As the source names it.
  std::string reason;
  bool is_folder = false;
};

struct TreeOutcome {
  uint64_t files = 0;  ///< Each counted once it has its name.
  uint64_t bytes = 0;
  uint64_t folders = 0;  ///< Made or entered.
  uint64_t links = 0;    ///< Met where they are warned of.
  /// Folders at the top below which no file was written.
  uint64_t empty_top_folders = 0;
  std::optional<std::string> sha256;  ///< Of the last file at the top, when asked.
  std::vector<std::string> warnings;  ///< The listings' and the links', in the order met.
  std::vector<Omission> omissions;
  /// Paths that were kept: ones that the person was not asked about, and ones that something else took while the
  /// write ran.
  std::vector<std::string> kept;
  /// What the write was allowed to replace, which words the warning of each kept path.
  Replaceable allowed;
};

class TreeFailure {
 public:
  enum class Kind {
    Refused,      ///< By the look-ahead: nothing was written.
    Protected,    ///< A target is the protected entry: nothing was written.
    Source,       ///< The source ended the write (`SourceError::ends_write`).
    Destination,  ///< A write into the destination failed; the text says what was written before.
  };
  TreeFailure(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

template <class T>
using TreeResult = Expected<T, TreeFailure>;

/// Writes trees of one source into a destination folder held open. Not for several threads at once.
class TreeWriter {
 public:
  TreeWriter(const OpenFolder& destination, TreeOptions options)
      : destination_(destination), options_(std::move(options)) {}

  /// Walks the source and the host without writing anything.
  TreeResult<TreePlan> look(TreeSource& source) const;

  /// Writes the source, replacing only what `replaceable` names. What appears meanwhile is kept, and named in the
  /// outcome; a write into the destination that fails ends the write with a text that says what was written, and a
  /// file waiting for its name then still takes it.
  TreeResult<TreeOutcome> write(TreeSource& source, const Replaceable& replaceable) const;

 private:
  const OpenFolder& destination_;
  TreeOptions options_;
};

/// `look`, then a refusal, then what the consent says of what would be replaced (see `settle`), then `write`. A dry
/// run answers an empty outcome, its plan in the consent's.
TreeResult<TreeOutcome> write_tree(const OpenFolder& destination, TreeSource& source, const TreeOptions& options,
                                   const ReplaceConsent& consent);

/// The warning for a link that is skipped.
std::string link_skipped_text(std::string_view name, std::string_view target);

}  // namespace brackwen
