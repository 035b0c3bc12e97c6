#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brackwen-base/bytes.h"
#include "brackwen-base/result.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-core/volume/entry.h"
#include "brackwen-platform/host_folder.h"

namespace brackwen {

class Container;

/// Why a request cannot be answered as asked: nothing that is served is there, the volume is damaged there, or the
/// host could not read what is there. Only the text of a failure is for the client, since it names nothing of the
/// host; the text of what is missing is for the log.
class DavError {
 public:
  /// Nothing that is served is there.
  DavError(std::string text) : text_(std::move(text)) {}
  /// Damage, unless the error says that the path leads to nothing.
  DavError(const ApfsError& error);
  /// A read failure (EIO, EACCES and the like), unless the error says that the path leads to nothing served: a missing
  /// name, a link that loops or leads outside, a name that no entry can have.
  DavError(const HostError& error);

  /// Whether something is there that could not be read: a client must not take it for absent.
  bool is_failure() const { return kind_ != Kind::Missing; }
  bool is_damage() const { return kind_ == Kind::Damage; }
  const std::string& message() const { return text_; }

 private:
  enum class Kind : uint8_t { Missing, Damage, Unreadable };

  std::string text_;
  Kind kind_ = Kind::Missing;
};

template <class T>
using DavResult = Expected<T, DavError>;

/// A volume of a container that we read ourselves, live or at one snapshot. Staged changes never show here.
struct VolumeBackend {
  std::shared_ptr<const Container> container;
  uint64_t volume_index = 0;
  std::optional<std::string> snapshot;
};

/// A folder of the host, and nothing outside it. Copies share the opened folder.
struct FolderBackend {
  std::shared_ptr<const HostFolder> folder;
  std::string volume_name;  ///< The name shown for "/".
};

/// What a drive serves. Copies share the container.
using DriveBackend = std::variant<VolumeBackend, FolderBackend>;

/// What a file's validators are made of: a file whose stamp has not changed holds the same bytes.
struct ContentStamp {
  uint64_t inode = 0;
  uint64_t size = 0;
  std::optional<std::string> modified;  ///< RFC 3339, exact; none when unknown.
};

/// The stamp that a file's record tells.
inline ContentStamp stamp_of(const EntryRecord& record) {
  return {record.inode, record.size_bytes, record.modified_iso};
}

/// An open file, read in pieces: a compressed file is decoded once, however many pieces are asked for.
class DavFile {
 public:
  virtual ~DavFile() = default;

  /// As many bytes as the file holds from `offset` on, up to the buffer's size; 0 at or past the end.
  virtual TextResult<size_t> read_at(uint64_t offset, MutableByteView buffer) = 0;

  /// The size of what this very file holds, which a record read before it was opened may no longer tell.
  virtual uint64_t size() const = 0;

  /// The stamp of what this very file holds, by the measure of `stamp_of` and the record that `stat` would answer.
  virtual const ContentStamp& stamp() const = 0;
};

/// How `DavView::visit_children` goes through a volume's folder; a host folder is always in the host's order.
enum class ChildOrder {
  Listing,  ///< Folders first, then by name, for a folder of up to 10,000 entries, whose names are held; else as
            ///< stored.
  Stored,   ///< As the volume stores them, a thousand or so at a time whatever the folder's size.
};

/// Is shown one child at a time and answers whether it wants more.
using ChildVisitor = std::function<bool(EntryRecord)>;

/// The backend as one request sees it. Paths are decoded request paths, normalised inside. For one thread.
class DavView {
 public:
  /// Opens the volume (and snapshot) once for the whole request.
  static DavResult<DavView> open(const DriveBackend& backend);

  DavView(DavView&&) noexcept;
  DavView& operator=(DavView&&) noexcept;
  ~DavView();

  DavResult<EntryRecord> stat(std::string_view path) const;

  /// The children of a folder, one at a time, none of them held longer than its batch. What is not served is left
  /// out: FIFOs, devices and sockets, links that lead to no file of the volume, or outside a host folder, records
  /// whose inode the volume does not hold, and host entries that went while the folder was read. A child that cannot
  /// be read (damage, EIO, EACCES), whose link cannot be followed for such a cause, or a folder whose records fail part
  /// way, fails the visit: after a failure, what was shown is not the whole folder. A
  /// host name that is no UTF-8 keeps its bytes in the record's path, which leads back to it, and shows U+FFFD in its
  /// name.
  DavResult<void> visit_children(std::string_view path, ChildOrder order, const ChildVisitor& visit) const;

  /// Fails where the volume cannot deliver the content whole, and where it would deliver bytes that it does not vouch
  /// for (the zeros of a hole in a file not marked sparse), which a client could not tell from the file's.
  DavResult<std::unique_ptr<DavFile>> open_file(std::string_view path) const;

 private:
  struct OpenVolume;
  explicit DavView(std::variant<std::unique_ptr<OpenVolume>, FolderBackend> source);

  std::variant<std::unique_ptr<OpenVolume>, FolderBackend> source_;
};

}  // namespace brackwen
