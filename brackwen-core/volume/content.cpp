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

// Extents that leave part of the allocation out read it as zeros, and those that run past it read other files' blocks:
// both are damage, since macOS writes a stream's extents from 0 to its allocated size without gap or overlap, a hole
// as an extent at block 0. A sparse file may also leave a hole without an extent: then its data lies anywhere below
// its size, in no more than its allocation.
Result<void> check_extents(uint64_t stream_id, const std::vector<ExtentRecord>& extents, const Dstream& stream,
                           bool sparse, uint32_t block_size) {
  const uint64_t allocated = stream.alloced_size;
  if (stream.size > allocated && !sparse) {
    return invalid_structure("Data stream {} is {} bytes long but has only {} allocated, and is not marked sparse",
                             stream_id, stream.size, allocated);
  }
  const uint64_t end = sparse ? std::max(allocated, round_up(stream.size, block_size)) : allocated;
  uint64_t next = 0;
  uint64_t held = 0;
  uint64_t data = 0;
  for (const ExtentRecord& extent : extents) {
    if (extent.logical_offset < next) {
      return invalid_structure("Data stream {}: the extent at byte {} overlaps the one before it", stream_id,
                               extent.logical_offset);
    }
    if (extent.logical_offset > next && !sparse) {
      return invalid_structure("Data stream {}: no extent holds bytes {} to {}", stream_id, next,
                               extent.logical_offset);
    }
    next = saturating_add(extent.logical_offset, extent.length_bytes);
    if (next > end) {
      return invalid_structure(
          "Data stream {}: the extent at byte {} ends at {}, past the {} bytes that the stream spans", stream_id,
          extent.logical_offset, next, end);
    }
    held += extent.length_bytes;
    if (extent.phys_block != 0) data += extent.length_bytes;
  }
  if (held < allocated) {
    return invalid_structure("Data stream {} has {} bytes allocated, but its extents hold only {}", stream_id,
                             allocated, held);
  }
  if (data > allocated) {
    return invalid_structure("Data stream {}: its extents hold {} bytes of data, more than the {} allocated", stream_id,
                             data, allocated);
  }
  return {};
}

// A hole in a file not marked sparse is damage (a lost block address reads the same way), but a writer may also have
// left one unmarked: its zeros are delivered, and said to be no data that the volume holds. An attribute's stream has
// no sparse mark, so a hole there is always damage.
std::optional<std::string> unmarked_holes(const std::vector<ExtentRecord>& extents, uint64_t size, bool sparse,
                                          std::string_view attribute) {
  if (sparse) return std::nullopt;
  uint64_t first = 0;
  uint64_t zeros = 0;
  for (const ExtentRecord& extent : extents) {
    if (extent.phys_block != 0 || extent.logical_offset >= size) continue;
    if (zeros == 0) first = extent.logical_offset;
    zeros += std::min(extent.length_bytes, size - extent.logical_offset);
  }
  if (zeros == 0) return std::nullopt;
  if (!attribute.empty()) {
    return fmt::format(
        "Extended attribute '{}': {} bytes from byte {} are holes, which an attribute's stream never has: they are "
        "delivered as zeros",
        attribute, zeros, first);
  }
  return fmt::format(
      "{} bytes from byte {} are holes, though the file is not marked sparse: they are delivered as zeros", zeros,
      first);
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

Result<StreamExtents> Volume::stream_extents(uint64_t stream_id, const Dstream& stream, bool sparse,
                                             std::string_view attribute) const {
  std::vector<ExtentRecord> extents = TRY(file_extents(stream_id));
  if (extents.empty() && stream.size != 0 && superblock_.is_sealed()) {
    return invalid_structure("File data of a sealed volume is not supported (no extents for stream {})", stream_id);
  }
  TRY(check_extents(stream_id, extents, stream, sparse, device_.block_size));
  std::optional<std::string> holes = unmarked_holes(extents, stream.size, sparse, attribute);
  return StreamExtents{std::move(extents), std::move(holes)};
}

Result<FileContent> Volume::open_stream(uint64_t stream_id, const Dstream& stream, bool sparse,
                                        std::string_view attribute) const {
  if (stream.size == 0) return FileContent(0, Bytes());
  StreamExtents found = TRY(stream_extents(stream_id, stream, sparse, attribute));
  std::vector<std::string> warnings;
  if (found.unmarked_holes) warnings.push_back(std::move(*found.unmarked_holes));
  return FileContent(stream.size,
                     ExtentReader(device_, std::move(found.extents), encryption_of(superblock_), clone_key()),
                     std::move(warnings));
}

Result<FileContent> Volume::open_xattr(const XattrRecord& xattr) const {
  if (const auto* bytes = std::get_if<Bytes>(&xattr.content)) return FileContent(bytes->size(), *bytes);

  // An attribute has no holes, so it cannot be larger than its container.
  const auto& [stream_oid, dstream] = std::get<XattrStream>(xattr.content);
  if (dstream.size > device_.source->size()) {
    return invalid_structure("Extended attribute size {} exceeds the container", dstream.size);
  }
  return open_stream(stream_oid, dstream, /*sparse=*/false, xattr.name);
}

Result<Bytes> Volume::read_xattr_head(const XattrRecord& xattr, size_t length) const {
  return TRY(open_xattr(xattr)).read_range(0, length);
}

Result<Bytes> Volume::read_xattr_value(const XattrRecord& xattr) const { return read_xattr_head(xattr, kMaxU64); }

Result<Bytes> Volume::read_xattr_value(const XattrRecord& xattr, std::vector<std::string>& warnings) const {
  const FileContent content = TRY(open_xattr(xattr));
  Bytes value = TRY(content.read_range(0, kMaxU64));
  warnings.insert(warnings.end(), content.warnings().begin(), content.warnings().end());
  return value;
}

Result<FileContent> Volume::open_content(const InodeRecord& inode) const {
  // Its size is real but its data is not here, and zeros in its place would pass for the file.
  if (inode.is_dataless()) return fail(ApfsError::not_on_this_disk());
  // An inode without a data stream takes its size from its uncompressed-size field, which has no blocks behind it: a
  // size that only a sparse file may have.
  const Dstream data{.size = inode.base_size(), .alloced_size = inode.dstream ? inode.dstream->alloced_size : 0};
  // A file without a data stream is empty, unless its data is still there: then its description has been lost.
  if (!inode.is_compressed() && !inode.dstream && !TRY(file_extents(inode.private_id)).empty()) {
    return invalid_structure("Inode {} has extents but no data stream", inode.oid);
  }
  if (!inode.is_compressed()) return open_stream(inode.private_id, data, inode.is_sparse());

  const std::vector<XattrRecord> attributes = TRY(xattrs(inode.oid));
  const XattrRecord* decmpfs = find_xattr(attributes, kDecmpfsAttribute);
  if (decmpfs == nullptr) {
    // With no extents either, the data is lost; it is not a run of zeros.
    if (inode.base_size() != 0 && TRY(file_extents(inode.private_id)).empty()) {
      return invalid_structure("Missing com.apple.decmpfs for compressed file");
    }
    return open_stream(inode.private_id, data, inode.is_sparse());
  }

  // Zeros read from a hole in either attribute would pass for compressed data: what they decode to is said to be
  // unvouched for.
  std::vector<std::string> warnings;
  const Bytes value = TRY(read_xattr_value(*decmpfs, warnings));
  std::optional<Bytes> fork;
  if (const XattrRecord* xattr = find_xattr(attributes, kResourceForkAttribute)) {
    fork = TRY(read_xattr_value(*xattr, warnings));
  }
  Bytes content = TRY(decmpfs_decode(value, fork));

  // A listing shows the inode's size when the header declares none, and no less than that may be delivered.
  const uint64_t declared_size = DecmpfsHeader::read(value).value_or(DecmpfsHeader{}).declared_size;
  return FileContent(declared_size != 0 ? declared_size : inode.uncompressed_size, std::move(content),
                     std::move(warnings));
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
