/*
 * Describes single entries: the short record for listings, a link's target, and the full details
 * with attributes, extents and warnings. entry_details resolves the path, fills the base through
 * entry_record, then reads the attributes again to describe each one. The two treat errors
 * differently: entry_record drops them and keeps what the inode says, while entry_details turns
 * those from attributes and extents into warnings, so that once the path is resolved the caller
 * gets an answer.
 */
#include "brackwen-base/encoding.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/compression/decmpfs.h"
#include "brackwen-core/text_forms.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"

namespace brackwen {
namespace {

constexpr std::string_view kSymlinkAttribute = "com.apple.fs.symlink";
constexpr size_t kMaxSymlinkBytes = 64 * kKiB;
constexpr size_t kTextPreviewBytes = 96;
constexpr size_t kHexPreviewBytes = 32;

bool is_printable_text(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return false;
  while (!bytes.empty()) {
    const char32_t c = take_code_point(bytes);
    // Tab and line feed are the only characters below 0x20 let through, so a carriage return makes
    // a value unprintable; 0x7F to 0x9F are DEL and the C1 controls. An empty value counts as
    // text.
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

// Drops the error, for callers to whom a failed read and an empty result come to the same.
template <class T>
T or_empty(Result<T> result) {
  return result ? std::move(*result) : T();
}

}  // namespace

EntryRecord Volume::entry_record(const InodeRecord& inode, std::string name, std::string path,
                                 bool read_all_attributes) const {
  const EntryKind kind = inode.kind();
  EntryRecord entry{
      .inode = inode.oid,
      .private_id = inode.private_id,
      .name = std::move(name),
      .path = std::move(path),
      .kind = kind,
      .size_bytes = inode.base_size(),
      .alloced_bytes = inode.dstream ? inode.dstream->alloced_size : 0,
      .mode = inode.mode,
      .permissions = mode_string(inode.mode, kind),
      .uid = inode.owner,
      .gid = inode.group,
      .created_iso = format_apfs_time(inode.create_time),
      .modified_iso = format_apfs_time(inode.mod_time),
      .accessed_iso = format_apfs_time(inode.access_time),
      .is_compressed = inode.is_compressed(),
  };

  // Reading attributes costs a lookup, so it is skipped unless asked for or needed for a link's
  // target or a compressed file's size. When it is skipped, xattr_count says nothing about whether
  // the entry has any.
  if (read_all_attributes || kind == EntryKind::Symlink || inode.is_compressed()) {
    for (const XattrRecord& xattr : or_empty(xattrs(inode.oid))) {
      ++entry.xattr_count;
      if (kind == EntryKind::Symlink && xattr.name == kSymlinkAttribute) {
        if (auto target = read_link_target(xattr)) entry.symlink_target = std::move(*target);
      } else if (xattr.name == kDecmpfsAttribute) {
        const auto header = DecmpfsHeader::read(or_empty(read_xattr_head(xattr, DecmpfsHeader::kSize)));
        // Without a readable header the inode's own size and flag stand. With one, its declared
        // size replaces the inode's: 5000 declared over a base size of 0 lists 5000. A declared 0
        // means none, and changes nothing.
        if (!header) continue;
        entry.is_compressed = true;
        entry.compression_label = compression_label(header->type);
        if (header->declared_size != 0) entry.size_bytes = header->declared_size;
      }
    }
  }
  // Comes last, so that neither the inode nor an attribute read above leaves a size on a folder.
  if (kind == EntryKind::Directory) entry.size_bytes = 0;
  return entry;
}

Result<std::string> Volume::read_link_target(const XattrRecord& xattr) const {
  const FileContent content = TRY(open_xattr(xattr));
  // A target carries no warning, and the zeros of a hole would cut it short as if it ended there.
  if (!content.warnings().empty()) return invalid_structure("{}", content.warnings().front());
  // The limit bounds the read whatever size the attribute claims, so a target longer than 64 KiB
  // is cut there.
  return fixed_name_to_string(TRY(content.read_range(0, kMaxSymlinkBytes)));
}

// Here a failed read or a missing attribute is an error, whereas entry_record just goes without a
// target.
Result<std::string> Volume::symlink_target(const InodeRecord& link) const {
  for (const XattrRecord& xattr : TRY(xattrs(link.oid))) {
    if (xattr.name == kSymlinkAttribute) return read_link_target(xattr);
  }
  return invalid_structure("Link {} has no target", link.oid);
}

XattrInfo Volume::describe_xattr(const XattrRecord& xattr, std::vector<std::string>& warnings) const {
  XattrInfo info{.name = xattr.name, .is_inline = std::holds_alternative<Bytes>(xattr.content), .preview_utf8 = ""};
  // Returns info as it stands at that moment. After a failure the text preview is therefore an
  // empty string, not absent; absent is kept for a value that was read but is not printable.
  const auto unreadable = [&](const ApfsError& error) {
    warnings.push_back(fmt::format("Extended attribute '{}': {}", xattr.name, error.message()));
    return info;
  };
  const auto content = open_xattr(xattr);
  if (!content) return unreadable(content.error());
  const auto head = content->read_range(0, kTextPreviewBytes);
  if (!head) return unreadable(head.error());
  // Only a value held inline is in memory to be checked, so get_if skips one kept in a stream. A
  // bad stored size adds a warning, and the description goes on.
  if (const auto* value = std::get_if<Bytes>(&xattr.content); value && xattr.name == kDecmpfsAttribute) {
    if (const auto stored = check_stored_size(*value); !stored) warnings.push_back(stored.error().message());
  }

  warnings.insert(warnings.end(), content->warnings().begin(), content->warnings().end());

  info.size_bytes = content->size();
  info.preview_utf8 = is_printable_text(chars_of(*head)) ? std::optional(std::string(chars_of(*head))) : std::nullopt;
  info.preview_hex = hex_lower(clamped_slice(*head, 0, kHexPreviewBytes));
  return info;
}

Result<EntryDetails> Volume::entry_details(std::string_view path) const {
  const ResolvedEntry found = TRY(resolve_path(path));
  const InodeRecord& inode = found.inode;
  // The root has no last component to show, so the volume's name stands in for it.
  const std::string name(found.path == "/" ? superblock_.name : last_component(found.path));

  EntryDetails details{
      .entry = entry_record(inode, name, found.path, /*read_all_attributes=*/true),
      .nlink_or_children = inode.nlink_or_children,
      .bsd_flags = inode.bsd_flags,
      .internal_flags = inode.internal_flags,
  };
  // The answer describes what could be read, and says what could not: an empty list is no proof of none.
  std::vector<std::string>& warnings = details.warnings;
  const auto attributes = xattrs(inode.oid);
  if (!attributes) warnings.push_back(fmt::format("Extended attributes: {}", attributes.error().message()));
  for (const XattrRecord& xattr : attributes ? *attributes : std::vector<XattrRecord>{}) {
    details.xattrs.push_back(describe_xattr(xattr, warnings));
  }
  if (inode.kind() != EntryKind::File) return details;
  // Must come before the extents are checked: the file's size is real but its data is elsewhere,
  // so stream_extents could report the absent blocks as damage.
  if (inode.is_dataless()) {
    warnings.push_back(ApfsError::not_on_this_disk().message());
    return details;
  }
  // A file without a data stream is checked against an empty one, so extents that it still has end
  // past its 0 bytes and show up as a warning.
  auto extents = stream_extents(inode.private_id, inode.dstream.value_or(Dstream{}), inode.is_sparse());
  if (!extents) {
    warnings.push_back(fmt::format("Extents: {}", extents.error().message()));
    return details;
  }
  details.extents = std::move(extents->extents);
  if (extents->unmarked_holes) warnings.push_back(std::move(*extents->unmarked_holes));
  return details;
}

}  // namespace brackwen
