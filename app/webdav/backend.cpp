#include "app/webdav/backend.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "brackwen-base/checked.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/container/container.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/read_only_file.h"

namespace brackwen {

struct DavView::OpenVolume {
  Volume volume;
};

namespace {

constexpr uint16_t kHostEntryMode = 0644;
constexpr std::string_view kLeavesFolder = "Path escapes mounted APFS root";

// The children described at once: enough to read their inodes in disk order, few enough to cost little memory.
constexpr size_t kChildBatch = 512;
// A folder page is sorted for a folder up to this size. A larger one is shown as stored, so that its page, like any
// other answer, holds a batch at a time whatever the folder's size.
constexpr size_t kMaxSortedChildren = 10'000;
// A request resolves one path and reads a file, or passes once through a folder's records and their inodes: the path
// from the root and a few leaves are all that it uses again.
constexpr size_t kRequestNodes = 64;

// Links that a chain may pass through before it counts as a loop, as many as the host allows.
constexpr int kMaxLinkHops = 40;

std::string parent_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash));
}

/// Whether a lookup's error means that the entry is not there, rather than that the volume could not be read.
bool leads_to_nothing(const ApfsError& error) {
  return error.kind() == ApfsError::Kind::PathNotFound || error.kind() == ApfsError::Kind::NotADirectory;
}

/// Where a link at `link_path` leads, followed to its end: a regular file of the volume, or none. A copying client
/// would write a link as an empty file, so a link is served only as the file that it stands for. An absolute target,
/// or a ".." above the root, leads out of the volume, to a place that depends on where it is mounted; a missing entry,
/// a folder and a loop lead to no file. A link or a folder on the way that cannot be read is damage, which fails it:
/// the file that it stands for may well be there.
Result<std::optional<ResolvedEntry>> link_destination(const Volume& volume, std::string_view link_path,
                                                      const InodeRecord& link) {
  std::string folder = parent_of(link_path);
  std::vector<std::string> pending;  // the names still to walk, the next one last
  int hops = 0;
  const auto follow = [&](const InodeRecord& inode) -> Result<bool> {
    const std::string text = TRY(volume.symlink_target(inode));
    if (text.empty() || text.front() == '/' || ++hops > kMaxLinkHops) return false;
    std::vector<std::string> names;
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find('/', start), text.size());
      names.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.end(), std::make_move_iterator(names.rbegin()), std::make_move_iterator(names.rend()));
    return true;
  };
  if (!TRY(follow(link))) return std::nullopt;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (folder == "/") return std::nullopt;
      folder = parent_of(folder);
      continue;
    }
    auto found = volume.resolve_path(child_volume_path(folder, name));
    if (!found) {
      if (leads_to_nothing(found.error())) return std::nullopt;
      return fail(std::move(found.error()));
    }
    const EntryKind kind = found->inode.kind();
    if (kind == EntryKind::Symlink) {
      if (!TRY(follow(found->inode))) return std::nullopt;
      continue;
    }
    if (pending.empty()) return kind == EntryKind::File ? std::optional(std::move(*found)) : std::nullopt;
    if (kind != EntryKind::Directory) return std::nullopt;
    folder = found->path;
  }
  return std::nullopt;  // it ends on a folder
}

/// What a found entry is served as: a link is the file that it leads to, or nothing. Only files and folders are
/// served: a copying client would write a FIFO, a device or a socket as an empty file and call the copy whole.
DavResult<ResolvedEntry> served_entry(const Volume& volume, ResolvedEntry found) {
  if (found.inode.kind() == EntryKind::Other) return fail("Not served: {}", found.path);
  if (found.inode.kind() != EntryKind::Symlink) return found;
  auto destination = TRY(link_destination(volume, found.path, found.inode));
  if (!destination) return fail("The link {} leads to no file of this volume", found.path);
  return std::move(*destination);
}

/// Describes a batch of a folder's records through `reader` and shows them to `visit`; false once it wants no more. A
/// child that cannot be read, or disagrees with its record, fails it before any of the batch is shown.
Result<bool> show_batch(const Volume& reader, const std::string& folder_path, const std::vector<DirRecord>& batch,
                        const ChildVisitor& visit) {
  std::vector<EntryRecord> entries(batch.size());
  std::unordered_map<size_t, InodeRecord> links;  // by position, for their targets
  TRY(reader.for_each_inode(folder_path, batch, [&](size_t position, const InodeRecord& inode) {
    const std::string& name = batch[position].name;
    entries[position] =
        reader.entry_record(inode, name, child_volume_path(folder_path, name), /*read_all_attributes=*/false);
    if (inode.kind() == EntryKind::Symlink) links.emplace(position, inode);
  }));
  for (size_t position = 0; position < entries.size(); ++position) {
    EntryRecord& entry = entries[position];
    // A record whose inode the volume does not hold, and an entry that is not served, are not there.
    if (entry.path.empty() || entry.kind == EntryKind::Other) continue;
    if (entry.kind == EntryKind::Symlink) {
      const auto destination = TRY(link_destination(reader, entry.path, links.at(position)));
      if (!destination) continue;
      entry = reader.entry_record(destination->inode, std::move(entry.name), std::move(entry.path),
                                  /*read_all_attributes=*/false);
    }
    if (!visit(std::move(entry))) return false;
  }
  return true;
}

/// `records` a batch at a time; false once `visit` wants no more.
Result<bool> show_in_batches(const Volume& reader, const std::string& folder_path, std::vector<DirRecord>& records,
                             const ChildVisitor& visit) {
  std::vector<DirRecord> batch;
  for (size_t start = 0; start < records.size(); start += kChildBatch) {
    const auto first = records.begin() + static_cast<ptrdiff_t>(start);
    batch.assign(
        std::make_move_iterator(first),
        std::make_move_iterator(first + static_cast<ptrdiff_t>(std::min(kChildBatch, records.size() - start))));
    if (!TRY(show_batch(reader, folder_path, batch, visit))) return false;
  }
  return true;
}

/// Folders first, then by name, up to `kMaxSortedChildren`; past that, as stored, with what was held so far first.
Result<void> visit_in_listing_order(const Volume& volume, uint64_t folder_oid, const std::string& folder_path,
                                    const ChildVisitor& visit) {
  std::vector<DirRecord> held;
  bool streaming = false;
  bool wants_more = true;
  TRY(volume.for_each_dir_batch(folder_oid, [&](const std::vector<DirRecord>& batch) -> Result<bool> {
    if (streaming) return wants_more = TRY(show_batch(volume, folder_path, batch, visit));
    held.insert(held.end(), batch.begin(), batch.end());
    if (held.size() <= kMaxSortedChildren) return true;
    streaming = true;
    wants_more = TRY(show_in_batches(volume, folder_path, held, visit));
    held = {};
    return wants_more;
  }));
  if (streaming || !wants_more) return {};

  struct Key {
    bool is_file;
    std::string lower_name;
    size_t position;
  };
  std::vector<Key> keys;
  keys.reserve(held.size());
  for (const DirRecord& record : held)
    keys.push_back({record.kind != EntryKind::Directory, to_lower(record.name), keys.size()});
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return std::tie(a.is_file, a.lower_name) < std::tie(b.is_file, b.lower_name);
  });
  std::vector<DirRecord> sorted;
  sorted.reserve(held.size());
  for (const Key& key : keys) sorted.push_back(std::move(held[key.position]));
  TRY(show_in_batches(volume, folder_path, sorted, visit));
  return {};
}

/// As stored, a batch of records at a time, whatever the folder's size.
Result<void> visit_in_stored_order(const Volume& volume, uint64_t folder_oid, const std::string& folder_path,
                                   const ChildVisitor& visit) {
  TRY(volume.for_each_dir_batch(folder_oid, [&](const std::vector<DirRecord>& batch) -> Result<bool> {
    return show_batch(volume, folder_path, batch, visit);
  }));
  return {};
}

class VolumeFile final : public DavFile {
 public:
  VolumeFile(FileContent content, ContentStamp stamp) : content_(std::move(content)), stamp_(std::move(stamp)) {}

  TextResult<size_t> read_at(uint64_t offset, MutableByteView buffer) override {
    const size_t length = std::min<uint64_t>(buffer.size(), saturating_sub(content_.size(), offset));
    if (length != 0) TRY(content_.read_at(offset, buffer.first(length)));
    return length;
  }

  uint64_t size() const override { return content_.size(); }
  const ContentStamp& stamp() const override { return stamp_; }

 private:
  FileContent content_;
  ContentStamp stamp_;
};

class HostFile final : public DavFile {
 public:
  HostFile(ReadOnlyFile file, ContentStamp stamp) : file_(std::move(file)), stamp_(std::move(stamp)) {}

  TextResult<size_t> read_at(uint64_t offset, MutableByteView buffer) override {
    return TRY(file_.read_at(offset, buffer));
  }

  uint64_t size() const override { return file_.size(); }
  const ContentStamp& stamp() const override { return stamp_; }

 private:
  ReadOnlyFile file_;
  ContentStamp stamp_;
};

/// Only files and folders are served. A copying client would write a FIFO, a device or a socket as an empty file and
/// call the copy whole, so such an entry is not there, as a link that leads out is not.
bool is_served(const FileMetadata& metadata) {
  return metadata.kind == FileKind::File || metadata.kind == FileKind::Directory;
}

/// Of a served entry; links are followed on the way here.
EntryRecord host_record(const FileMetadata& metadata, std::string_view name, const std::string& path) {
  const bool is_folder = metadata.kind == FileKind::Directory;
  return EntryRecord{
      .inode = metadata.id.number,
      .name = utf8_lossy(name),
      .path = path,
      .kind = is_folder ? EntryKind::Directory : EntryKind::File,
      .size_bytes = is_folder ? 0 : metadata.size,
      .alloced_bytes = metadata.size,
      .mode = kHostEntryMode,
      .permissions = is_folder ? "drwxr-xr-x" : "-rw-r--r--",
      .modified_iso = metadata.modified.seconds < 0 ? std::nullopt : format_rfc3339(metadata.modified),
  };
}

// What a request path leads to beneath the folder, links followed where they stay inside.
DavResult<HostEntry> find_host_entry(const FolderBackend& folder, const std::string& path) {
  auto entry = folder.folder->find(path_names(path), LastLink::Follow);
  if (!entry && entry.error().is(std::errc::cross_device_link)) return fail(std::string(kLeavesFolder));
  HostEntry found = TRY(std::move(entry));
  if (!found.exists() || !is_served(found.metadata())) return fail(HostError(std::errc::no_such_file_or_directory));
  return found;
}

}  // namespace

DavError::DavError(const ApfsError& error) : text_(error.message()) {
  switch (error.kind()) {
    case ApfsError::Kind::PathNotFound:
    case ApfsError::Kind::NotADirectory:
    case ApfsError::Kind::NotAFile:
    case ApfsError::Kind::VolumeNotFound:
    case ApfsError::Kind::VolumeLocked:
    case ApfsError::Kind::UnsafePath:
    case ApfsError::Kind::WouldReplace:
    case ApfsError::Kind::Cancelled: kind_ = Kind::Missing; break;
    case ApfsError::Kind::Block:
    case ApfsError::Kind::Io:
    case ApfsError::Kind::InvalidStructure:
    case ApfsError::Kind::ChecksumMismatch:
    case ApfsError::Kind::ObjectNotFound:
    case ApfsError::Kind::DecryptionFailed:
    case ApfsError::Kind::UnsupportedCompression: kind_ = Kind::Damage; break;
    // No damage, but no data either: the client is told why.
    case ApfsError::Kind::NotOnThisDisk: kind_ = Kind::Unreadable; break;
  }
}

DavError::DavError(const HostError& error)
    : text_(error.message()), kind_(leads_to_nothing(error) ? Kind::Missing : Kind::Unreadable) {}

DavView::DavView(std::variant<std::unique_ptr<OpenVolume>, FolderBackend> source) : source_(std::move(source)) {}
DavView::DavView(DavView&&) noexcept = default;
DavView& DavView::operator=(DavView&&) noexcept = default;
DavView::~DavView() = default;

DavResult<DavView> DavView::open(const DriveBackend& backend) {
  if (const auto* folder = std::get_if<FolderBackend>(&backend)) return DavView(*folder);
  const auto& served = std::get<VolumeBackend>(backend);
  Volume volume = TRY(served.container->open_volume(served.volume_index));
  if (served.snapshot) volume = TRY(volume.open_snapshot(*served.snapshot));
  volume.remember_at_most(kRequestNodes);
  return DavView(std::make_unique<OpenVolume>(OpenVolume{std::move(volume)}));
}

DavResult<EntryRecord> DavView::stat(std::string_view request_path) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* folder = std::get_if<FolderBackend>(&source_)) {
    const HostEntry entry = TRY(find_host_entry(*folder, path));
    return host_record(entry.metadata(), path == "/" ? folder->volume_name : last_component(path), path);
  }

  const Volume& volume = std::get<std::unique_ptr<OpenVolume>>(source_)->volume;
  ResolvedEntry found = TRY(volume.resolve_path(path));
  // The client's spelling, which a case-insensitive volume may store otherwise: clients match answers to it.
  const std::string name(path == "/" ? volume.superblock().name : last_component(found.path));
  const ResolvedEntry served = TRY(served_entry(volume, std::move(found)));
  return volume.entry_record(served.inode, name, path, /*read_all_attributes=*/false);
}

DavResult<void> DavView::visit_children(std::string_view request_path, ChildOrder order,
                                        const ChildVisitor& visit) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* folder = std::get_if<FolderBackend>(&source_)) {
    const OpenFolder listed = TRY(TRY(find_host_entry(*folder, path)).open_folder());
    for (const std::string& name : TRY(listed.names())) {
      // A child that went meanwhile is not there, nor is a link that leads outside, or nowhere. One that is there and
      // cannot be read fails the folder, which would otherwise be shown as whole without it.
      const auto found = listed.describe(name);
      if (!found && leads_to_nothing(found.error())) continue;
      const FileMetadata metadata = TRY(found);
      if (metadata.kind != FileKind::Link) {
        if (is_served(metadata) && !visit(host_record(metadata, name, child_volume_path(path, name)))) break;
        continue;
      }
      auto child = folder->folder->entry_in(listed, name, LastLink::Follow);
      if (!child && leads_to_nothing(child.error())) continue;
      const HostEntry target = TRY(std::move(child));
      if (!target.exists() || !is_served(target.metadata())) continue;
      if (!visit(host_record(target.metadata(), name, child_volume_path(path, name)))) break;
    }
    return {};
  }

  const Volume& volume = std::get<std::unique_ptr<OpenVolume>>(source_)->volume;
  const ResolvedEntry folder = TRY(volume.resolve_path(path));
  if (folder.inode.kind() != EntryKind::Directory) return fail("Not a folder: {}", path);
  // The client's spelling of the folder in every child's path: clients match answers to it.
  const Result<void> visited = order == ChildOrder::Listing
                                   ? visit_in_listing_order(volume, folder.inode.oid, path, visit)
                                   : visit_in_stored_order(volume, folder.inode.oid, path, visit);
  // Damage is named by the folder where it was met, as an answer that has begun may be for a folder above it.
  if (!visited && DavError(visited.error()).is_damage()) return fail(visited.error().about(fmt::format("'{}'", path)));
  TRY(visited);
  return {};
}

DavResult<std::unique_ptr<DavFile>> DavView::open_file(std::string_view request_path) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* volume = std::get_if<std::unique_ptr<OpenVolume>>(&source_)) {
    const Volume& served = (*volume)->volume;
    const ResolvedEntry found = TRY(served_entry(served, TRY(served.resolve_path(path))));
    if (found.inode.kind() != EntryKind::File) return fail("Not a file: {}", path);
    const EntryRecord described = served.entry_record(found.inode, "", path, /*read_all_attributes=*/false);
    FileContent content = TRY(served.open_content(found.inode));
    // A client has no way to show a warning, and would take such bytes for the file's: an export delivers them, saying
    // what they are.
    if (!content.warnings().empty()) {
      return fail(ApfsError::invalid_structure(
          fmt::format("'{}': {}; an export of the file delivers them with this warning", path, content.warnings()[0])));
    }
    return std::make_unique<VolumeFile>(std::move(content), stamp_of(described));
  }
  const HostEntry entry = TRY(find_host_entry(std::get<FolderBackend>(source_), path));
  ReadOnlyFile file = TRY(entry.open_file());
  // The file as opened, which may have changed since the path was looked up.
  const EntryRecord described = host_record(TRY(file.describe()), "", path);
  return std::make_unique<HostFile>(std::move(file), stamp_of(described));
}

}  // namespace brackwen
