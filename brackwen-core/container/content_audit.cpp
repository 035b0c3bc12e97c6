#include "brackwen-core/container/content_audit.h"

#include "brackwen-core/compression/decmpfs.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

constexpr uint64_t kRootDirectoryOid = 2;
constexpr size_t kMaxProblems = 1000;
// Of an inode's value: the fixed fields, before the extended ones.
constexpr size_t kInodeFixedSize = 92;
constexpr size_t kPrivateIdOffset = 8;
constexpr size_t kModeOffset = 80;
constexpr uint16_t kTypeMask = 0xF000;
constexpr uint16_t kRegularType = 0x8000;

}  // namespace

void ContentAudit::visit_leaf(const BTreeNode& leaf) {
  for (uint32_t i = 0; i < leaf.key_count(); ++i) {
    BTreeEntry entry;
    // The walk has checked the node's keys; a record that does not decode is the reader's to report.
    if (!leaf.try_entry(i, BtreeInfo{}, entry) || entry.key.size() < sizeof(uint64_t)) continue;
    const uint64_t header = read_u64_le(entry.key, 0);
    const uint64_t oid = header & kObjectIdMask;
    while (!attribute_streams_.empty() && attribute_streams_.begin()->first < oid) {
      attribute_streams_.erase(attribute_streams_.begin());
    }
    switch (static_cast<RecordType>(header >> kRecordTypeShift)) {
      case RecordType::Inode: visit_inode(oid, entry.value); break;
      case RecordType::Xattr: visit_xattr(oid, entry.key, entry.value); break;
      case RecordType::FileExtent: visit_extent(oid, entry.key, entry.value); break;
      default: break;
    }
  }
  // Copied once a leaf rather than once an inode: the audit meets every inode of the volume.
  if (current_oid_ != 0 && current_value_.data() != kept_value_.data()) {
    kept_value_.assign(current_value_.begin(), current_value_.end());
    current_value_ = kept_value_;
  }
}

// Most records say nothing that needs checking: only a file with a hole or a compression header is decoded, as the
// audit meets every record of the volume.
void ContentAudit::visit_inode(uint64_t oid, ByteView value) {
  current_oid_ = 0;
  current_value_ = {};
  current_facts_.reset();
  if (value.size() < kInodeFixedSize || (read_u16_le(value, kModeOffset) & kTypeMask) != kRegularType) return;
  current_oid_ = oid;
  current_value_ = value;
  if (read_u64_le(value, kPrivateIdOffset) != oid) {
    if (const FileFacts* facts = current_facts()) by_stream_[facts->stream_id] = *facts;
  }
}

const ContentAudit::FileFacts* ContentAudit::current_facts() {
  if (current_oid_ == 0) return nullptr;
  if (!current_facts_ && decode_inode_record(current_oid_, current_value_, inode_)) {
    current_facts_ = FileFacts{.oid = current_oid_,
                               .stream_id = inode_.private_id,
                               .size = inode_.dstream ? inode_.dstream->size : 0,
                               .sparse = inode_.is_sparse()};
  }
  return current_facts_ ? &*current_facts_ : nullptr;
}

void ContentAudit::visit_xattr(uint64_t oid, ByteView key, ByteView value) {
  constexpr size_t kNameOffset = 10;
  // Of any inode, not only a regular file's: a folder's attributes are read too.
  if (value.size() >= sizeof(uint16_t) && (read_u16_le(value, 0) & kXattrIsStream) != 0) {
    if (const auto xattr = parse_xattr_record(key, value)) {
      if (const auto* stream = std::get_if<XattrStream>(&xattr->content);
          stream != nullptr && stream->stream_oid > oid) {
        attribute_streams_[stream->stream_oid] = {oid, stream->dstream.size, xattr->name};
      }
    }
    return;
  }
  if (oid != current_oid_ || key.size() < kNameOffset + kDecmpfsAttribute.size() ||
      chars_of(key.subspan(kNameOffset, kDecmpfsAttribute.size())) != kDecmpfsAttribute) {
    return;
  }
  const auto xattr = parse_xattr_record(key, value);
  if (!xattr || xattr->name != kDecmpfsAttribute) return;
  // One held in a stream would have to be read; macOS keeps the header inline.
  const auto* inline_value = std::get_if<Bytes>(&xattr->content);
  if (inline_value == nullptr) return;
  if (const auto stored = check_stored_size(*inline_value); !stored) find(oid, stored.error().message());
}

void ContentAudit::visit_extent(uint64_t stream_id, ByteView key, ByteView value) {
  constexpr size_t kBlockOffset = 8;
  if (value.size() < kBlockOffset + sizeof(uint64_t) || read_u64_le(value, kBlockOffset) != 0) return;
  const auto extent = parse_extent_record(key, value);
  if (!extent) return;
  if (const auto attribute = attribute_streams_.find(stream_id); attribute != attribute_streams_.end()) {
    const auto& [oid, size, name] = attribute->second;
    if (extent->logical_offset < size) {
      find(oid, fmt::format("extended attribute '{}': a hole at byte {}, which an attribute's stream never has: it is "
                            "delivered as zeros",
                            name, extent->logical_offset));
    }
    return;
  }
  const FileFacts* facts = nullptr;
  // A damaged record may carry id 0, which stands for no current file.
  if (current_oid_ != 0 && stream_id == current_oid_ && read_u64_le(current_value_, kPrivateIdOffset) == stream_id) {
    facts = current_facts();
  } else if (const auto found = by_stream_.find(stream_id); found != by_stream_.end()) {
    facts = &found->second;
  }
  if (facts == nullptr || facts->sparse || extent->logical_offset >= facts->size) return;
  find(facts->oid, fmt::format("a hole at byte {}, though the file is not marked sparse: it is delivered as zeros",
                               extent->logical_offset));
}

void ContentAudit::find(uint64_t oid, std::string problem) {
  // One fault a file is enough to send the person to it.
  if (found_.size() < kMaxProblems && at_fault_.insert(oid).second) found_.emplace_back(oid, std::move(problem));
}

std::vector<std::string> ContentAudit::problems() const {
  std::vector<std::string> texts;
  texts.reserve(found_.size());
  for (const auto& [oid, problem] : found_) texts.push_back(fmt::format("{}: {}", place_of(oid), problem));
  return texts;
}

std::string ContentAudit::place_of(uint64_t oid) const {
  // Each inode names its folder and its own name, which leads up to the root without reading any folder.
  std::vector<std::string> names;
  for (uint64_t at = oid; at != kRootDirectoryOid;) {
    const std::string unnamed = fmt::format("inode {}", oid);
    if (names.size() > kMaxFolderDepth) return unnamed;  // A loop of parents.
    const auto inode = volume_.read_inode(at);
    if (!inode || !inode->name || inode->name->empty()) return unnamed;
    names.push_back(*inode->name);
    at = inode->parent_id;
  }
  std::string path = "/";
  for (auto name = names.rbegin(); name != names.rend(); ++name) path = child_volume_path(path, *name);
  return fmt::format("'{}'", path);
}

}  // namespace brackwen
