/*
 * Builds the in-memory model of a volume from calls that name files by path. Paths are resolved
 * from the root folder through the directory entries, and missing parents are created along the
 * way. Each name is kept twice, as an entry in its folder and as a link in its inode; `attach` and
 * `detach` change both sides together, while the forging methods write an entry alone. Ids come
 * from one rising counter shared by inodes, streams and hard links, so the order of calls decides
 * the numbers.
 */
#include "support/image_builder/volume_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace brackwen::test {
namespace {

// The limit is inclusive: a value of 3804 bytes is embedded, one of 3805 goes to a stream.
constexpr size_t kMaxEmbeddedAttributeSize = 3804;
constexpr uint16_t kAttributeInStream = 1;
constexpr uint16_t kAttributeEmbedded = 2;
constexpr uint16_t kAttributeOwnedByFileSystem = 4;
constexpr uint32_t kCompressedBsdFlag = 0x20;
constexpr uint32_t kDatalessBsdFlag = 0x4000'0000;

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "" or "/" gives no name, which
// stands for the root. "." and ".." are ordinary names.
std::vector<std::string> names_in(std::string_view path) {
  std::vector<std::string> names;
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

disk::Stream new_stream(uint64_t id, Content content, const StreamOptions& options) {
  // Read before the content is moved away. The stated size is kept apart from the data, which lets
  // `claim_size` change one without the other.
  const uint64_t size = content.size();
  return {id, size, std::make_shared<const disk::StreamData>(disk::StreamData{std::move(content), options})};
}

disk::Stream& required(std::optional<disk::Stream>& stream) {
  if (!stream) throw std::invalid_argument("there is no data stream to lie about");
  return *stream;
}

}  // namespace

VolumeBuilder::VolumeBuilder(std::string name, VolumeOptions options, const Uuid& uuid) {
  model_.name = std::move(name);
  model_.options = std::move(options);
  model_.uuid = uuid;
  // All three inodes must exist before `attach`, which looks up both the child and its parent.
  // Paths start at `kRootId`, so "private-dir", its sibling, cannot be reached by a path.
  for (const uint64_t id : {disk::kRootParentId, disk::kRootId, disk::kPrivateFolderId}) {
    model_.files.inodes[id].type = FileType::kFolder;
  }
  attach(disk::kRootId, {disk::kRootParentId, "root"});
  attach(disk::kPrivateFolderId, {disk::kRootParentId, "private-dir"});
}

VolumeBuilder& VolumeBuilder::encrypt(std::string passphrase, EncryptionOptions options) {
  model_.encryption = {std::move(passphrase), std::move(options)};
  return *this;
}

VolumeBuilder& VolumeBuilder::folder(std::string_view path) {
  // Folders that exist already are accepted, so repeated calls change nothing.
  make_folders(names_in(path));
  return *this;
}

VolumeBuilder& VolumeBuilder::file(std::string_view path, Content content, const StreamOptions& options) {
  const disk::Link link = place_for(path);
  const std::optional<uint64_t> existing = child(link.parent, link.name);
  // An existing file keeps its inode, and with it its links, attributes and fields. New data
  // therefore shows under every hard link.
  const uint64_t id = existing ? *existing : create(link, FileType::kRegular);
  disk::Inode& target = inode(id);
  if (target.type != FileType::kRegular) throw std::invalid_argument(fmt::format("{} is no regular file", path));

  // The old data is released, not overwritten: a snapshot that shares it still holds it. An empty
  // file ends up with no stream at all.
  target.stream.reset();
  if (content.size() > 0)
    target.stream = new_stream(options.own_stream_id ? new_id() : id, std::move(content), options);
  return *this;
}

VolumeBuilder& VolumeBuilder::sparse_file(std::string_view path, uint64_t size) {
  const uint64_t id = create(place_for(path), FileType::kRegular);
  // A hole has no `data`, only `hole_size`; a size of 0 gives a file without a stream. The stream
  // takes the inode's id.
  if (size > 0) inode(id).stream = {.id = id, .size = size, .data = nullptr, .hole_size = size};
  return *this;
}

VolumeBuilder& VolumeBuilder::dataless_file(std::string_view path, uint64_t size) {
  const uint64_t id = create(place_for(path), FileType::kRegular);
  // The stream has data, but of zero bytes, and only the stated size is raised. For a size of 5000
  // the records claim 5000 bytes that no extent backs, unlike a sparse file, which has a hole of
  // that length.
  inode(id).stream = new_stream(id, {}, {});
  inode(id).stream->size = size;
  return set(path, {.bsd_flags = kDatalessBsdFlag});
}

VolumeBuilder& VolumeBuilder::compressed_file(std::string_view path, const Content& content, Compression type,
                                              const std::vector<ChunkForm>& forms) {
  return compressed_file(path, compress(content.bytes(), type, forms));
}

VolumeBuilder& VolumeBuilder::compressed_file(std::string_view path, const CompressedFile& attributes) {
  create(place_for(path), FileType::kRegular);
  // The uncompressed size is read from the eight bytes at offset 8 of the attribute's header. A
  // value shorter than 16 bytes has no full header and counts as 0, so truncated attributes can be
  // built too.
  const uint64_t size = attributes.decmpfs.size() >= 16 ? peek(attributes.decmpfs, 8, 8) : 0;
  set(path, {.bsd_flags = kCompressedBsdFlag, .uncompressed_size = size});
  // The resource fork goes to a stream whatever its size, while the other attribute is embedded if
  // it fits.
  if (attributes.resource_fork) stream_xattr(path, "com.apple.ResourceFork", *attributes.resource_fork);
  return xattr(path, "com.apple.decmpfs", attributes.decmpfs);
}

VolumeBuilder& VolumeBuilder::symlink(std::string_view path, std::string_view target) {
  const uint64_t id = create(place_for(path), FileType::kSymlink);
  // The target is kept as an attribute with a terminating zero, and the link has no data stream.
  // The target is not resolved, so it may name nothing.
  inode(id).attributes["com.apple.fs.symlink"] = {kAttributeEmbedded | kAttributeOwnedByFileSystem,
                                                  Packer().c_string(target).take(), std::nullopt};
  return *this;
}

VolumeBuilder& VolumeBuilder::hard_link(std::string_view path, std::string_view existing) {
  // Resolved before the new path is placed, so a missing source throws before any folder is made.
  const uint64_t id = inode_of(existing);
  if (inode(id).type == FileType::kFolder) throw std::invalid_argument("folders have no hard links: use forged_entry");
  disk::Link& first = inode(id).links.front();
  // A file with one name has no sibling id. Its second name gives one to the first as well, in the
  // link and in the folder's entry, which must agree. For a file with id 16 and no new folders,
  // the first name gets 17 and the second 18; a third name gets 19 and leaves the others alone.
  if (first.sibling_id == 0) {
    first.sibling_id = new_id();
    inode(first.parent).entries.lower_bound(first.name)->second.sibling_id = first.sibling_id;
  }
  disk::Link link = place_for(path);
  link.sibling_id = new_id();
  attach(id, link);
  return *this;
}

VolumeBuilder& VolumeBuilder::special_file(std::string_view path, FileType type) {
  create(place_for(path), type);
  return *this;
}

VolumeBuilder& VolumeBuilder::xattr(std::string_view path, const std::string& name, const Content& value) {
  if (value.size() > kMaxEmbeddedAttributeSize) return stream_xattr(path, name, value);
  // Assigns the whole attribute, so a stream that an earlier value had is dropped.
  inode(path).attributes[name] = {kAttributeEmbedded, value.bytes(), std::nullopt};
  return *this;
}

VolumeBuilder& VolumeBuilder::stream_xattr(std::string_view path, const std::string& name, Content value,
                                           const StreamOptions& options) {
  disk::Attribute& attribute = inode(path).attributes[name];
  attribute.flags = kAttributeInStream;
  attribute.stream = new_stream(new_id(), std::move(value), options);
  return *this;
}

VolumeBuilder& VolumeBuilder::set(std::string_view path, const InodeFields& fields) {
  InodeFields& held = inode(path).fields;
  // Each field that tests false in `fields` leaves the held one alone, so calls add up. A field
  // that is given replaces the old value whole: new `bsd_flags` on a dataless or compressed file
  // drop the flag that marks it, unless they include it.
  const auto update = [&](auto... members) {
    ((held.*members = fields.*members ? fields.*members : held.*members), ...);
  };
  update(&InodeFields::permissions, &InodeFields::uid, &InodeFields::gid, &InodeFields::created, &InodeFields::modified,
         &InodeFields::changed, &InodeFields::accessed, &InodeFields::bsd_flags, &InodeFields::uncompressed_size,
         &InodeFields::sparse);
  return *this;
}

VolumeBuilder& VolumeBuilder::remove(std::string_view path) {
  const disk::Link link = place_for(path);
  // `detach` takes the entry at `lower_bound` without comparing names, so the name must be known
  // to exist.
  if (!child(link.parent, link.name)) throw std::invalid_argument(fmt::format("{} does not exist", path));
  detach(link.parent, link.name);
  return *this;
}

VolumeBuilder& VolumeBuilder::snapshot(std::string name, const SnapshotOptions& options) {
  // Copies all inodes, but the copied streams point to the same `StreamData`. Data that does not
  // change between two states is thus one object, which is how the writer knows to store it once.
  model_.snapshots.push_back({std::move(name), options, model_.files});
  return *this;
}

VolumeBuilder& VolumeBuilder::forged_entry(std::string_view folder_path, std::string name, std::string_view target) {
  const uint64_t folder_id = make_folders(names_in(folder_path));
  const uint64_t id = inode_of(target);
  // No link is added to the target, which is how `detach` tells this entry from a real one. The
  // multimap accepts a name that is taken.
  inode(folder_id).entries.emplace(std::move(name), disk::Entry{id, inode(id).type});
  return *this;
}

VolumeBuilder& VolumeBuilder::dangling_entry(std::string_view path) {
  const disk::Link link = place_for(path);
  // The id is used up without an inode, so it can never be given to a later one. Paths resolve to
  // it, but looking up the inode then throws `std::out_of_range`.
  inode(link.parent).entries.emplace(link.name, disk::Entry{new_id()});
  return *this;
}

VolumeBuilder& VolumeBuilder::claim_size(std::string_view path, uint64_t size) {
  disk::Inode& target = inode(path);
  // An empty file has no stream to carry the size, so it gets one with no data.
  if (!target.stream) target.stream = new_stream(inode_of(path), {}, {});
  target.stream->size = size;
  return *this;
}

VolumeBuilder& VolumeBuilder::claim_xattr_size(std::string_view path, const std::string& name, uint64_t size) {
  // A missing attribute throws from `at`, an embedded one from `required`.
  required(inode(path).attributes.at(name).stream).size = size;
  return *this;
}

VolumeBuilder& VolumeBuilder::forge_extent(std::string_view path, size_t index, uint64_t offset, uint64_t length) {
  // Only recorded here, so the index is not checked against the extents. A second call for the
  // same index replaces the first.
  required(inode(path).stream).forged_extents[index] = {offset, length};
  return *this;
}

VolumeBuilder& VolumeBuilder::forge_xattr_extent(std::string_view path, const std::string& name, size_t index,
                                                 uint64_t offset, uint64_t length) {
  required(inode(path).attributes.at(name).stream).forged_extents[index] = {offset, length};
  return *this;
}

VolumeBuilder& VolumeBuilder::drop_extents(std::string_view path) {
  required(inode(path).stream).has_extents = false;
  return *this;
}

uint64_t VolumeBuilder::inode_of(std::string_view path) const {
  // A path without names yields the root.
  uint64_t id = disk::kRootId;
  for (const std::string& name : names_in(path)) {
    const std::optional<uint64_t> next = child(id, name);
    if (!next) throw std::invalid_argument(fmt::format("{} does not exist", path));
    id = *next;
  }
  return id;
}

std::optional<uint64_t> VolumeBuilder::child(uint64_t folder_id, const std::string& name) const {
  const auto& entries = model_.files.inodes.at(folder_id).entries;
  // Among equal names this finds the one added first, since a multimap puts new equals last. A
  // forged duplicate therefore does not divert paths from the real entry. Names compare byte by
  // byte, whatever name rules the volume has.
  const auto found = entries.lower_bound(name);
  if (found == entries.end() || found->first != name) return std::nullopt;
  return found->second.inode;
}

uint64_t VolumeBuilder::make_folders(const std::vector<std::string>& names) {
  uint64_t id = disk::kRootId;
  for (const std::string& name : names) {
    const std::optional<uint64_t> existing = child(id, name);
    id = existing ? *existing : create({id, name}, FileType::kFolder);
    // Catches an existing file in the middle of a path; a folder just made passes.
    if (inode(id).type != FileType::kFolder) throw std::invalid_argument(fmt::format("{} is no folder", name));
  }
  return id;
}

disk::Link VolumeBuilder::place_for(std::string_view path) {
  std::vector<std::string> names = names_in(path);
  if (names.empty()) throw std::invalid_argument("the root has no place in a folder");
  std::string name = std::move(names.back());
  names.pop_back();
  // The last name may be taken or free; callers decide what that means.
  return {make_folders(names), std::move(name)};
}

uint64_t VolumeBuilder::create(const disk::Link& link, FileType type) {
  const uint64_t id = new_id();
  // The inode has to be there first, as `attach` copies its type into the entry.
  model_.files.inodes[id].type = type;
  attach(id, link);
  return id;
}

void VolumeBuilder::attach(uint64_t id, const disk::Link& link) {
  if (child(link.parent, link.name)) throw std::invalid_argument(fmt::format("{} exists already", link.name));
  disk::Inode& target = inode(id);
  target.links.push_back(link);
  inode(link.parent).entries.emplace(link.name, disk::Entry{id, target.type, link.sibling_id});
}

void VolumeBuilder::detach(uint64_t folder_id, const std::string& name) {
  auto& siblings = inode(folder_id).entries;
  // Extracting keeps the name alive in `entry`. The recursive call passes a reference to the very
  // key that is removed here, so the code below uses `entry.key()` instead of `name`.
  const auto entry = siblings.extract(siblings.lower_bound(name));
  const auto found = model_.files.inodes.find(entry.mapped().inode);
  // A dangling entry has no inode to clean up.
  if (found == model_.files.inodes.end()) return;

  // A forged entry is none of its target's links, so the target stays.
  auto& [id, target] = *found;
  const size_t removed = std::erase_if(
      target.links, [&](const disk::Link& link) { return link.parent == folder_id && link.name == entry.key(); });
  // A file with other hard links keeps its inode and loses just this name.
  if (removed == 0 || !target.links.empty()) return;
  while (!target.entries.empty()) detach(id, target.entries.begin()->first);
  // Comes after the children, because detaching them looks this folder up by its id.
  model_.files.inodes.erase(found);
}

}  // namespace brackwen::test
