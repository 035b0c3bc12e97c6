#include "app/webdav/backend.h"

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

class VolumeFile final : public DavFile {
 public:
  explicit VolumeFile(FileContent content) : content_(std::move(content)) {}

  TextResult<size_t> read_at(uint64_t offset, MutableByteView buffer) override {
    const size_t length = std::min<uint64_t>(buffer.size(), saturating_sub(content_.size(), offset));
    if (length != 0) TRY(content_.read_at(offset, buffer.first(length)));
    return length;
  }

 private:
  FileContent content_;
};

class HostFile final : public DavFile {
 public:
  explicit HostFile(ReadOnlyFile file) : file_(std::move(file)) {}

  TextResult<size_t> read_at(uint64_t offset, MutableByteView buffer) override {
    return TRY(file_.read_at(offset, buffer));
  }

 private:
  ReadOnlyFile file_;
};

EntryRecord host_record(const FileMetadata& metadata, std::string name, const std::string& path) {
  const bool is_folder = metadata.kind == FileKind::Directory;
  return EntryRecord{
      .name = std::move(name),
      .path = path,
      // Links are resolved on the way here; what cannot be read as a file is served as nothing.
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

/// The record of a host entry; `path` is normalised and `root_name` is shown for "/".
TextResult<EntryRecord> dav_host_entry(const HostPath& root, std::string_view root_name, const std::string& path) {
  const HostPath host_path = TRY(resolve_under_mount_root(root, path));
  const FileMetadata metadata = TRY(link_metadata(host_path));
  return host_record(metadata, std::string(path == "/" ? root_name : last_component(path)), path);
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
  return DavView(std::make_unique<OpenVolume>(OpenVolume{std::move(volume)}));
}

TextResult<EntryRecord> DavView::stat(std::string_view request_path) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* folder = std::get_if<FolderBackend>(&source_))
    return dav_host_entry(folder->root, folder->volume_name, path);

  const Volume& volume = std::get<std::unique_ptr<OpenVolume>>(source_)->volume;
  const ResolvedEntry found = TRY(volume.resolve_path(path));
  // The client's spelling, which a case-insensitive volume may store otherwise: clients match answers to it.
  const std::string name(path == "/" ? volume.superblock().name : last_component(found.path));
  return volume.entry_record(found.inode, name, path, /*read_all_attributes=*/false);
}

TextResult<std::vector<EntryRecord>> DavView::list_children(std::string_view request_path) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* volume = std::get_if<std::unique_ptr<OpenVolume>>(&source_)) {
    std::vector<EntryRecord> children = TRY((*volume)->volume.list_dir(path));
    for (EntryRecord& child : children) child.path = child_volume_path(path, child.name);
    return children;
  }

  const auto& folder = std::get<FolderBackend>(source_);
  const HostPath host_folder = TRY(resolve_under_mount_root(folder.root, path));
  std::vector<EntryRecord> children;
  for (const std::string& host_name : TRY(list_folder(host_folder))) {
    // A name that is not valid UTF-8 could not be asked for again, so it is not offered.
    if (!is_valid_utf8(host_name)) continue;
    const std::string child_path = child_volume_path(path, host_name);
    // Below a canonical folder, only a link can lead elsewhere; anything else needs no resolving.
    const auto metadata = link_metadata(host_folder / host_name);
    if (metadata && metadata->kind != FileKind::Link) {
      children.push_back(host_record(*metadata, host_name, child_path));
    } else if (auto child = dav_host_entry(folder.root, "", child_path)) {
      children.push_back(std::move(*child));
    }
  }
  return children;
}

TextResult<std::unique_ptr<DavFile>> DavView::open_file(std::string_view request_path) const {
  const std::string path = normalize_volume_path(request_path);
  if (const auto* volume = std::get_if<std::unique_ptr<OpenVolume>>(&source_)) {
    return std::make_unique<VolumeFile>(TRY((*volume)->volume.open_file(path)));
  }
  const HostPath host_path = TRY(resolve_under_mount_root(std::get<FolderBackend>(source_).root, path));
  return std::make_unique<HostFile>(TRY(ReadOnlyFile::open(host_path)));
}

TextResult<HostPath> resolve_under_mount_root(const HostPath& root, std::string_view request_path) {
  const std::string path = normalize_volume_path(request_path);
  const HostPath candidate = path == "/" ? root : root / HostPath(path.substr(1));
  const HostPath canonical = TRY(canonical_path(candidate));
  if (!is_within(canonical, root)) return fail(std::string("Path escapes mounted APFS root"));
  return canonical;
}

}  // namespace brackwen
