#pragma once

#include "support/image_builder/compression.h"
#include "support/image_builder/volume_model.h"

namespace brackwen::test {

/// Describes one volume. Paths are cut at "/" and nothing else in them is special, so a name may hold any other bytes.
/// Missing parent folders are made on the way. Misuse throws.
class VolumeBuilder {
 public:
  VolumeBuilder(std::string name, VolumeOptions options, const Uuid& uuid);

  VolumeBuilder& encrypt(std::string passphrase, EncryptionOptions options = {});

  VolumeBuilder& folder(std::string_view path);
  /// Makes a regular file, or replaces the data of the one that is there.
  VolumeBuilder& file(std::string_view path, Content content = {}, const StreamOptions& options = {});
  /// A file that is one hole: any size, at no cost in blocks.
  VolumeBuilder& sparse_file(std::string_view path, uint64_t size);
  /// A file whose content was moved elsewhere, as to cloud storage: its size stays, with no block behind it.
  VolumeBuilder& dataless_file(std::string_view path, uint64_t size);
  /// See `compress` for `forms`.
  VolumeBuilder& compressed_file(std::string_view path, const Content& content, Compression type,
                                 const std::vector<ChunkForm>& forms = {ChunkForm::kEncoded});
  /// A file flagged as compressed that has exactly these attribute values.
  VolumeBuilder& compressed_file(std::string_view path, const CompressedFile& attributes);
  VolumeBuilder& symlink(std::string_view path, std::string_view target);
  VolumeBuilder& hard_link(std::string_view path, std::string_view existing);
  VolumeBuilder& special_file(std::string_view path, FileType type);

  /// Embedded in its record when it fits there, else in a stream.
  VolumeBuilder& xattr(std::string_view path, const std::string& name, const Content& value);
  VolumeBuilder& stream_xattr(std::string_view path, const std::string& name, Content value,
                              const StreamOptions& options = {});
  VolumeBuilder& set(std::string_view path, const InodeFields& fields);
  /// A folder goes with all that it holds.
  VolumeBuilder& remove(std::string_view path);

  /// Freezes the present state; later changes do not reach it.
  VolumeBuilder& snapshot(std::string name, const SnapshotOptions& options = {});

  // Lies: well-formed records, under valid checksums, that no healthy volume has.

  /// A bare directory record for `target`, which may be an ancestor. `name` may be empty, taken, or hold "/".
  VolumeBuilder& forged_entry(std::string_view folder_path, std::string name, std::string_view target);
  /// A directory record whose inode does not exist.
  VolumeBuilder& dangling_entry(std::string_view path);
  /// States another logical size and leaves the extents as they are.
  VolumeBuilder& claim_size(std::string_view path, uint64_t size);
  /// The same for an attribute in a stream.
  VolumeBuilder& claim_xattr_size(std::string_view path, const std::string& name, uint64_t size);
  /// States another offset and length in the record of the data's extent `index` (in logical order), and keeps the
  /// allocated size and the block.
  VolumeBuilder& forge_extent(std::string_view path, size_t index, uint64_t offset, uint64_t length);
  /// The same for an attribute in a stream.
  VolumeBuilder& forge_xattr_extent(std::string_view path, const std::string& name, size_t index, uint64_t offset,
                                    uint64_t length);
  /// Keeps the file's size and allocated size and leaves out its extent records, as damage to them would.
  VolumeBuilder& drop_extents(std::string_view path);

  uint64_t inode_of(std::string_view path) const;
  const disk::VolumeModel& model() const { return model_; }

 private:
  disk::Inode& inode(uint64_t id) { return model_.files.inodes.at(id); }
  disk::Inode& inode(std::string_view path) { return inode(inode_of(path)); }
  uint64_t new_id() { return model_.files.next_id++; }
  std::optional<uint64_t> child(uint64_t folder_id, const std::string& name) const;
  uint64_t make_folders(const std::vector<std::string>& names);
  disk::Link place_for(std::string_view path);
  uint64_t create(const disk::Link& link, FileType type);
  void attach(uint64_t id, const disk::Link& link);
  void detach(uint64_t folder_id, const std::string& name);

  disk::VolumeModel model_;
};

}  // namespace brackwen::test
