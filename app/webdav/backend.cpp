#include "app/webdav/backend.h"

#include <algorithm>
#include <tuple>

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
// A request resolves one path and reads a file, or passes once through a folder's records and their inodes: the path
// from the root and a few leaves are all that it uses again.
constexpr size_t kRequestNodes = 64;

/// Describes a batch of a folder's records through `reader` and shows them to `visit`; false once it wants no more.
bool show_batch(const Volume& reader, const std::string& folder_path, const std::vector<DirRecord>& batch,
                const ChildVisitor& visit) {
  std::vector<EntryRecord> entries(batch.size());
  reader.for_each_inode(batch, [&](size_t position, const InodeRecord& inode) {
    const std::string& name = batch[position].name;
    entries[position] =
        reader.entry_record(inode, name, child_volume_path(folder_path, name), /*read_all_attributes=*/false);
  });
  for (EntryRecord& entry : entries) {
    // A child whose inode cannot be read is left out, as in a listing.
    if (!entry.path.empty() && !visit(std::move(entry))) return false;
  }
  return true;
}

/// In the listing's order: the records are all held, but they are described a batch at a time.
TextResult<void> visit_in_listing_order(const Volume& volume, uint64_t folder_oid, const std::string& folder_path,
                                        const ChildVisitor& visit) {
  const std::vector<DirRecord> records = TRY(volume.dir_records(folder_oid));
  struct Key {
    bool is_file;
    std::string lower_name;
    size_t position;
  };
  std::vector<Key> keys;
  keys.reserve(records.size());
  for (const DirRecord& record : records)
    keys.push_back({record.kind != EntryKind::Directory, to_lower(record.name), keys.size()});
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return std::tie(a.is_file, a.lower_name) < std::tie(b.is_file, b.lower_name);
  });

  std::vector<DirRecord> batch;
  for (size_t start = 0; start < keys.size(); start += kChildBatch) {
    batch.clear();
    for (size_t i = start; i < std::min(keys.size(), start + kChildBatch); ++i)
      batch.push_back(records[keys[i].position]);
    if (!show_batch(volume, folder_path, batch, visit)) break;
  }
  return {};
}

/// As stored, a batch of records at a time, whatever the folder's size.
TextResult<void> visit_in_stored_order(const Volume& volume, uint64_t folder_oid, const std::string& folder_path,
                                       const ChildVisitor& visit) {
  TRY(volume.for_each_dir_batch(folder_oid, [&](const std::vector<DirRecord>& batch) -> Result<bool> {
    return show_batch(volume, folder_path, batch, visit);
  }));
  return {};
}

class VolumeFile final : public DavFile {
 public:
  explicit VolumeFile(FileContent content) : content_(std::move(content)) {}

  TextResult<size_t> read_at(uint64_t offset, MutableByteView buffer) override {
    const size_t length = std::min<uint64_t>(buffer.size(), saturating_sub(content_.size(), offset));
    if (length != 0) TRY(content_.read_at(offset, buffer.first(length)));
    return length;
  }

  uint64_t size() const override { return content_.size(); }

 private:
  FileContent content_;
};

class HostFile final : public DavFile {
 public:
  explicit HostFile(ReadOnlyFile file) : file_(std::move(file)) {}

  TextResult<size_t> read_at(uint64_t offset, MutableByteView buffer) override {
    return TRY(file_.read_at(offset, buffer));
  }

  uint64_t size() const override { return file_.size(); }

 private:
  ReadOnlyFile file_;
};

EntryRecord host_record(const FileMetadata& metadata, std::string_view name, const std::string& path) {
  const bool is_folder = metadata.kind == FileKind::Directory;
  return EntryRecord{
      .name = utf8_lossy(name),
      .path = path,
      // Links are followed on the way here; what cannot be read as a file is served as nothing.
      .kind = is_folder                         ? EntryKind::Directory
              : metadata.kind == FileKind::File ? EntryKind::File
                                                : EntryKind::Other,
      .size_bytes = is_folder ? 0 : metadata.size,
      .alloced_bytes = metadata.size,
      .mode = kHostEntryMode,
      .permissions = is_folder ? "drwxr-xr-x" : "-rw-r--r--",
      .modified_iso = metadata.modified.seconds < 0 ? std::nullopt : format_rfc3339(metadata.modified),
  };
}

// What a request path leads to beneath the folder, links followed where they stay inside.
TextResult<HostEntry> find_host_entry(const FolderBackend& folder, const std::string& path) {
  auto entry = folder.folder->find(path_names(path), LastLink::Follow);
  if (!entry && entry.error().is(std::errc::cross_device_link)) return fail(std::string(kLeavesFolder));
  HostEntry found = TRY(std::move(entry));
  if (!found.exists()) return fail(HostError(std::errc::no_such_file_or_directory));
  return found;
}

}  // namespace

DavView::DavView(std::variant<std::unique_ptr<OpenVolume>, FolderBackend> source) : source_(std::move(source)) {}
DavView::DavView(DavView&&) noexcept = default;
DavView& DavView::operator=(DavView&&) noexcept = default;
DavView::~DavView() = default;

TextResult<DavView> DavView::open(const DriveBackend& backend) {
  if (const auto* folder = std::get_if<FolderBackend>(&backend)) return DavView(*folder);
  const auto& served = std::get<VolumeBackend>(backend);
  Volume volume = TRY(served.container->open_volume(served.volume_index));
  if (served.snapshot) volume = TRY(volume.open_snapshot(*served.snapshot));
  volume.remember_at_most(kRequestNodes);
  return DavView(std::make_unique<OpenVolume>(OpenVolume{std::move(volume)}));
}

TextResult<EntryRecord> DavView::stat(std::string_view request_path) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* folder = std::get_if<FolderBackend>(&source_)) {
    const HostEntry entry = TRY(find_host_entry(*folder, path));
    return host_record(entry.metadata(), path == "/" ? folder->volume_name : last_component(path), path);
  }

  const Volume& volume = std::get<std::unique_ptr<OpenVolume>>(source_)->volume;
  const ResolvedEntry found = TRY(volume.resolve_path(path));
  // The client's spelling, which a case-insensitive volume may store otherwise: clients match answers to it.
  const std::string name(path == "/" ? volume.superblock().name : last_component(found.path));
  return volume.entry_record(found.inode, name, path, /*read_all_attributes=*/false);
}

TextResult<void> DavView::visit_children(std::string_view request_path, ChildOrder order,
                                         const ChildVisitor& visit) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* folder = std::get_if<FolderBackend>(&source_)) {
    const OpenFolder listed = TRY(TRY(find_host_entry(*folder, path)).open_folder());
    for (const std::string& name : TRY(listed.names())) {
      // A child that went meanwhile is not there, nor is a link that leads outside, or nowhere.
      const auto found = listed.describe(name);
      if (!found) continue;
      if (found->kind != FileKind::Link) {
        if (!visit(host_record(*found, name, child_volume_path(path, name)))) break;
        continue;
      }
      const auto child = folder->folder->entry_in(listed, name, LastLink::Follow);
      if (!child || !child->exists()) continue;
      if (!visit(host_record(child->metadata(), name, child_volume_path(path, name)))) break;
    }
    return {};
  }

  const Volume& volume = std::get<std::unique_ptr<OpenVolume>>(source_)->volume;
  const ResolvedEntry folder = TRY(volume.resolve_path(path));
  if (folder.inode.kind() != EntryKind::Directory) return fail("Not a folder: {}", path);
  // The client's spelling of the folder in every child's path: clients match answers to it.
  if (order == ChildOrder::Listing) return visit_in_listing_order(volume, folder.inode.oid, path, visit);
  return visit_in_stored_order(volume, folder.inode.oid, path, visit);
}

TextResult<std::unique_ptr<DavFile>> DavView::open_file(std::string_view request_path) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* volume = std::get_if<std::unique_ptr<OpenVolume>>(&source_)) {
    return std::make_unique<VolumeFile>(TRY((*volume)->volume.open_file(path)));
  }
  const HostEntry entry = TRY(find_host_entry(std::get<FolderBackend>(source_), path));
  return std::make_unique<HostFile>(TRY(entry.open_file()));
}

}  // namespace brackwen
