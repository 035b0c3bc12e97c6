/*
 * Turns one state of a volume into the records of its file system tree and writes the file data on
 * the way. `write` visits the inodes, which must come in rising id order, and each one puts its
 * records into `waiting_`, some of them under later ids. `flush_through` then passes on what is
 * due up to the current id, so the tree receives its records sorted. Extents come back from
 * `streams_` and feed both the records and the layout returned.
 */
#include "support/image_builder/file_system_writer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace brackwen::test::disk {
namespace {

// With its closing NUL such a name has 1023 bytes, the most that the ten length bits of a hashed
// key can hold.
constexpr size_t kMaxNameLength = 1022;
constexpr uint32_t kDefaultUid = 501;
constexpr uint32_t kDefaultGid = 20;

constexpr uint64_t kInodeHasResourceFork = 0x4000;
constexpr uint64_t kInodeHasNoResourceFork = 0x8000;
constexpr uint64_t kInodeHasUncompressedSize = 0x40000;
constexpr uint64_t kInodeIsSparse = 0x200;

struct ExtendedField {
  uint8_t type;
  uint8_t flags;
  Bytes data;
};

// This one goes into directory entries, the two below into inodes.
ExtendedField sibling_id_field(uint64_t id) { return {1, 0x00, Packer().u64(id).take()}; }
ExtendedField name_field(std::string_view name) { return {4, 0x02, Packer().c_string(name).take()}; }
ExtendedField stream_field(Bytes description) { return {8, 0x20, std::move(description)}; }

// A count, the size of the data, a table with one entry for each field, then the data.
Bytes pack_extended_fields(const std::vector<ExtendedField>& fields) {
  Packer table;
  Packer data;
  for (const ExtendedField& field : fields) {
    table.u8(field.type).u8(field.flags).u16(field.data.size());
    // The table keeps the true size while the data is padded: a name of 6 bytes with its NUL is
    // listed as 6 and takes up 8. The total in the header includes the padding.
    data.raw(field.data).align(8);
  }
  return Packer().u16(fields.size()).u16(data.size()).raw(table.take()).raw(data.take()).take();
}

/// CRC-32C of the name's code points as UTF-32, after full case folding where case is ignored and canonical
/// decomposition, cut to 22 bits.
uint32_t name_hash(std::string_view name, NameRules names) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (names == NameRules::kCaseInsensitive) text.foldCase();
  UErrorCode status = U_ZERO_ERROR;
  text = icu::Normalizer2::getNFDInstance(status)->normalize(text, status);
  if (U_FAILURE(status)) throw std::runtime_error("name cannot be decomposed");

  // The register starts as all ones and, unlike in the usual CRC-32C, is not inverted at the end.
  uint32_t crc = 0xFFFFFFFF;
  // Steps by code point, so a surrogate pair counts as one. Each point enters as four bytes,
  // lowest first.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const auto point = static_cast<uint32_t>(text.char32At(i));
    for (int shift = 0; shift < 32; shift += 8) {
      crc ^= (point >> shift) & 0xFF;
      // The polynomial is mixed in only when the bit shifted out is 1.
      for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1) * 0x82F63B78;
    }
  }
  // The 22 bits share a 32-bit key field with the ten bits of the length.
  return crc & 0x3FFFFF;
}

/// As macOS marks them: a hole, or a gap where a writer left one out, makes the file sparse.
bool has_holes(const Stream& stream, const std::vector<ExtentLayout>& extents) {
  uint64_t next = 0;
  for (const ExtentLayout& extent : extents) {
    // Block 0 marks a hole. Extents of 4096 bytes at 0 and 8192 leave a gap, as the second should
    // start at 4096.
    if (extent.block == 0 || extent.offset != next) return true;
    next = extent.offset + extent.length;
  }
  // Data that goes on after the last extent also counts as a hole. A stream without data is judged
  // by its extents alone.
  return stream.data != nullptr && next < stream.data->content.size();
}

// The inode needs at least one link, since the first gives it its parent and name.
Bytes inode_value(uint64_t id, const Inode& inode, Bytes stream_description, bool sparse) {
  const InodeFields& fields = inode.fields;
  const bool is_folder = inode.type == FileType::kFolder;
  const uint16_t usual_permissions = is_folder || inode.type == FileType::kSymlink ? 0755 : 0644;

  Packer value;
  // The second id is the one that the extents are filed under: the stream's, or the inode's own
  // when it has no stream.
  value.u64(inode.links.front().parent).u64(inode.stream ? inode.stream->id : id);
  for (const auto& time : {fields.created, fields.modified, fields.changed, fields.accessed}) {
    value.u64(time.value_or(kDefaultTime));
  }
  value.u64((inode.attributes.contains("com.apple.ResourceFork") ? kInodeHasResourceFork : kInodeHasNoResourceFork) |
            (fields.uncompressed_size ? kInodeHasUncompressedSize : 0) | (sparse ? kInodeIsSparse : 0));
  // Children for a folder, links for anything else.
  value.u32(is_folder ? inode.entries.size() : inode.links.size());
  value.at(68).u32(fields.bsd_flags.value_or(0));
  value.u32(fields.uid.value_or(kDefaultUid)).u32(fields.gid.value_or(kDefaultGid));
  // The type sits in the top four bits of the mode, above the permissions.
  value.u16(static_cast<uint64_t>(inode.type) | fields.permissions.value_or(usual_permissions));
  value.at(84).u64(fields.uncompressed_size.value_or(0));

  std::vector<ExtendedField> extended = {name_field(inode.links.front().name)};
  if (inode.stream) extended.push_back(stream_field(std::move(stream_description)));
  return value.raw(pack_extended_fields(extended)).take();
}

/// The stream's size, its allocated size (what its extents hold, holes included), and its default
/// crypto id and transfer counts, left blank.
Bytes describe_stream(const Stream& stream, const std::vector<ExtentLayout>& extents) {
  uint64_t allocated = 0;
  for (const ExtentLayout& extent : extents) allocated += extent.length;
  return Packer().u64(stream.size).u64(allocated).at(40).take();
}

class FileSystemWriter {
 public:
  FileSystemWriter(NameRules names, StreamWriter& streams, BTreeWriter& tree)
      : names_(names), streams_(streams), tree_(tree) {}

  FileSystemLayout write(const FileSystem& files) {
    for (const auto& [id, inode] : files.inodes) {
      // The root's parent has entries and no inode.
      if (id != kRootParentId) add_inode(id, inode);
      add_entries(id, inode);
      flush_through(id);
    }
    // Streams and sibling links may have ids above that of the last inode, so the remainder goes
    // out here.
    flush_through(std::numeric_limits<uint64_t>::max());
    layout_.tree = tree_.finish();
    return std::move(layout_);
  }

 private:
  // Records wait sorted by id and then type. Those equal in both keep the order in which they were
  // added, so callers must add them in the order of their key tails.
  void add(uint64_t id, RecordType type, std::span<const uint8_t> key_tail, Bytes value) {
    waiting_.emplace(std::pair(id, type), Record{record_key(id, type).raw(key_tail).take(), std::move(value)});
  }

  void flush_through(uint64_t id) {
    while (!waiting_.empty() && waiting_.begin()->first.first <= id) {
      tree_.add(std::move(waiting_.extract(waiting_.begin()).mapped()));
    }
  }

  void add_inode(uint64_t id, const Inode& inode) {
    Bytes stream_description;
    bool holes = false;
    if (inode.stream) {
      // The extents come first because the inode's value needs the allocated size and whether
      // there are holes.
      const std::vector<ExtentLayout> extents = add_extents(*inode.stream);
      stream_description = describe_stream(*inode.stream, extents);
      holes = has_holes(*inode.stream, extents);
      if (inode.stream->has_extents) layout_.extents[id] = extents;
      add(inode.stream->id, RecordType::kStreamId, {}, Packer().u32(1).take());
    }
    // A sparse setting given by the test wins over what the extents show.
    add(id, RecordType::kInode, {},
        inode_value(id, inode, std::move(stream_description), inode.fields.sparse.value_or(holes)));
    for (const auto& [name, attribute] : inode.attributes) add_attribute(id, name, attribute);
    for (const Link& link : inode.links) {
      // A sibling id of 0 means that the link has no records of its own.
      if (link.sibling_id == 0) continue;
      add(id, RecordType::kSiblingLink, Packer().u64(link.sibling_id).take(),
          Packer().u64(link.parent).counted_string(link.name).take());
      // The way back, from the sibling's id to the inode.
      add(link.sibling_id, RecordType::kSiblingMap, {}, Packer().u64(id).take());
    }
  }

  void add_attribute(uint64_t id, const std::string& name, const Attribute& attribute) {
    const std::optional<Stream>& stream = attribute.stream;
    // An attribute with a stream holds its id and 40 bytes of description, 48 in all. Its extents
    // are filed under that id, not under the inode's.
    const Bytes data = stream ? Packer().u64(stream->id).raw(describe_stream(*stream, add_extents(*stream))).take()
                              : attribute.embedded;
    add(id, RecordType::kAttribute, Packer().counted_string(name).take(),
        Packer().u16(attribute.flags).u16(data.size()).raw(data).take());
  }

  std::vector<ExtentLayout> add_extents(const Stream& stream) {
    std::vector<ExtentLayout> extents = streams_.write(stream);
    // The data is written even when no records are to point at it.
    if (!stream.has_extents) return extents;
    // A forged offset moves its record among the others: keys stay in order.
    std::multimap<uint64_t, Bytes> records;
    for (size_t index = 0; index < extents.size(); ++index) {
      const ExtentLayout& extent = extents[index];
      // Forging changes the record alone; the extents returned stay true. If the second of the
      // offsets 0, 4096 and 8192 is forged to 12288, the records run 0, 8192, 12288.
      const auto forged = stream.forged_extents.find(index);
      const auto [offset, length] =
          forged != stream.forged_extents.end() ? forged->second : std::pair(extent.offset, extent.length);
      records.emplace(offset, Packer().u64(length).u64(extent.block).u64(extent.crypto_id).take());
    }
    for (auto& [offset, value] : records)
      add(stream.id, RecordType::kExtent, Packer().u64(offset).take(), std::move(value));
    return extents;
  }

  void add_entries(uint64_t id, const Inode& folder) {
    const bool hashed = names_ != NameRules::kCaseSensitiveOrdered;
    std::multimap<uint32_t, const std::pair<const std::string, Entry>*> by_hash;
    // Hashed keys sort by hash before name. Without hashes all entries get 0 and keep the folder's
    // order, as do names whose hashes collide. The map points into `folder.entries`, so `named`
    // has to be a reference.
    for (const auto& named : folder.entries) by_hash.emplace(hashed ? name_hash(named.first, names_) : 0, &named);

    for (const auto& [hash, named] : by_hash) {
      const auto& [name, entry] = *named;
      if (name.size() > kMaxNameLength) throw std::length_error("name too long for a directory key");
      // A hash of 1 and a name of 5 bytes give 1 << 10 | 6, which is 1030.
      const Bytes key = hashed ? Packer().u32(hash << 10 | (name.size() + 1)).c_string(name).take()
                               : Packer().counted_string(name).take();
      Packer value;
      // Only the type bits of the mode are kept, shifted down: 0x8000 becomes 8.
      value.u64(entry.inode).u64(kDefaultTime).u16(static_cast<uint64_t>(entry.type) >> 12);
      if (entry.sibling_id != 0) value.raw(pack_extended_fields({sibling_id_field(entry.sibling_id)}));
      add(id, RecordType::kDirectoryEntry, key, value.take());
    }
  }

  NameRules names_;
  StreamWriter& streams_;
  BTreeWriter& tree_;
  FileSystemLayout layout_;
  /// An inode's streams and links have later ids than its own, so their records wait here for their turn.
  std::multimap<std::pair<uint64_t, RecordType>, Record> waiting_;
};

}  // namespace

FileSystemLayout write_file_system(const FileSystem& files, NameRules names, StreamWriter& streams, BTreeWriter& tree) {
  return FileSystemWriter(names, streams, tree).write(files);
}

}  // namespace brackwen::test::disk
