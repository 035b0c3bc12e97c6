#include <algorithm>

#include "brackwen-core/compression/decmpfs.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {
namespace {

const XattrRecord* find_xattr(const std::vector<XattrRecord>& xattrs, std::string_view name) {
  const auto found = std::find_if(xattrs.begin(), xattrs.end(), [&](const auto& xattr) { return xattr.name == name; });
  return found == xattrs.end() ? nullptr : &*found;
}

ExtentReader::Encryption encryption_of(const VolumeSuperblock& superblock) {
  if (!superblock.is_encrypted()) return ExtentReader::Encryption::None;
  return superblock.has_one_key() ? ExtentReader::Encryption::Everything : ExtentReader::Encryption::PerExtent;
}

}  // namespace

Result<std::vector<XattrRecord>> Volume::xattrs(uint64_t oid) const {
  std::vector<XattrRecord> records;
  TRY(collect_records({oid, RecordType::Xattr}, [&](ByteView key, ByteView value) {
    if (auto record = parse_xattr_record(key, value)) records.push_back(std::move(*record));
    return true;
  }));
  return records;
}

Result<std::vector<ExtentRecord>> Volume::file_extents(uint64_t stream_id) const {
  Result<std::vector<ExtentRecord>> extents;
  TRY(collect_records({stream_id, RecordType::FileExtent}, [&](ByteView key, ByteView value) {
    // Leaving out an extent that does not decode would turn its data into zeros without a word.
    auto extent = parse_extent_record(key, value);
    if (extent) {
      extents->push_back(*extent);
    } else {
      extents = tl::unexpected(std::move(extent.error()));
    }
    return extents.has_value();
  }));
  if (extents) {
    std::stable_sort(extents->begin(), extents->end(),
                     [](const auto& a, const auto& b) { return a.logical_offset < b.logical_offset; });
  }
  return extents;
}

Result<FileContent> Volume::open_stream(uint64_t stream_id, uint64_t size, uint64_t alloced_size) const {
  if (size == 0) return FileContent(0, Bytes());
  std::vector<ExtentRecord> extents = TRY(file_extents(stream_id));
  if (extents.empty() && superblock_.is_sealed()) {
    return invalid_structure("File data of a sealed volume is not supported (no extents for stream {})", stream_id);
  }
  // Every allocated block of a stream has its extent, and a hole that was punched keeps one at block 0, so extents
  // that hold less than the allocated size have been lost: the gap they leave would read as zeros.
  uint64_t recorded = 0;
  for (const ExtentRecord& extent : extents) recorded = saturating_add(recorded, extent.length_bytes);
  if (recorded < alloced_size) {
    return invalid_structure("Data stream {} has {} bytes allocated, but its extents hold only {}", stream_id,
                             alloced_size, recorded);
  }
  return FileContent(size, ExtentReader(device_, std::move(extents), encryption_of(superblock_), clone_key()));
}

Result<FileContent> Volume::open_xattr(const XattrRecord& xattr) const {
  if (const auto* bytes = std::get_if<Bytes>(&xattr.content)) return FileContent(bytes->size(), *bytes);

  // An attribute has no holes, so it cannot be larger than its container.
  const auto& [stream_oid, dstream] = std::get<XattrStream>(xattr.content);
  if (dstream.size > device_.source->size()) {
    return invalid_structure("Extended attribute size {} exceeds the container", dstream.size);
  }
  return open_stream(stream_oid, dstream.size, dstream.alloced_size);
}

Result<Bytes> Volume::read_xattr_head(const XattrRecord& xattr, size_t length) const {
  return TRY(open_xattr(xattr)).read_range(0, length);
}

Result<Bytes> Volume::read_xattr_value(const XattrRecord& xattr) const { return read_xattr_head(xattr, kMaxU64); }

Result<FileContent> Volume::open_content(const InodeRecord& inode) const {
  const uint64_t alloced_size = inode.dstream ? inode.dstream->alloced_size : 0;
  // A file without a data stream is empty, unless its data is still there: then its description has been lost.
  if (!inode.is_compressed() && !inode.dstream && !TRY(file_extents(inode.private_id)).empty()) {
    return invalid_structure("Inode {} has extents but no data stream", inode.oid);
  }
  if (!inode.is_compressed()) return open_stream(inode.private_id, inode.base_size(), alloced_size);

  const std::vector<XattrRecord> attributes = TRY(xattrs(inode.oid));
  const XattrRecord* decmpfs = find_xattr(attributes, kDecmpfsAttribute);
  if (decmpfs == nullptr) {
    // With no extents either, the data is lost; it is not a run of zeros.
    if (inode.base_size() != 0 && TRY(file_extents(inode.private_id)).empty()) {
      return invalid_structure("Missing com.apple.decmpfs for compressed file");
    }
    return open_stream(inode.private_id, inode.base_size(), alloced_size);
  }

  const Bytes value = TRY(read_xattr_value(*decmpfs));
  std::optional<Bytes> fork;
  if (const XattrRecord* xattr = find_xattr(attributes, kResourceForkAttribute)) fork = TRY(read_xattr_value(*xattr));
  Bytes content = TRY(decmpfs_decode(value, fork));

  // A listing shows the inode's size when the header declares none, and no less than that may be delivered.
  const uint64_t declared_size = DecmpfsHeader::read(value).value_or(DecmpfsHeader{}).declared_size;
  return FileContent(declared_size != 0 ? declared_size : inode.uncompressed_size, std::move(content));
}

Result<FileContent> Volume::open_file(std::string_view path) const {
  const ResolvedEntry found = TRY(resolve_path(path));
  if (found.inode.kind() != EntryKind::File) return fail(ApfsError::not_a_file(found.path));
  return open_content(found.inode);
}

Result<Bytes> Volume::read_file(std::string_view path) const { return read_file_range(path, 0, kMaxU64); }

Result<Bytes> Volume::read_file_range(std::string_view path, uint64_t offset, uint64_t length) const {
  return TRY(open_file(path)).read_range(offset, length);
}

}  // namespace brackwen
