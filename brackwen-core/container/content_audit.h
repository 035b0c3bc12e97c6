#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brackwen-core/volume/volume.h"

namespace brackwen {

/// Checks what the records of each file's content say (its extents, its compression header) against its inode, as a
/// walk of the tree meets them in key order, and names the files at fault. It reads nothing during the walk: only to
/// name what it found.
class ContentAudit {
 public:
  explicit ContentAudit(const Volume& volume) : volume_(volume) {}

  /// A leaf of the tree, in key order after the leaves shown before it.
  void visit_leaf(const BTreeNode& leaf);

  /// One text per file found at fault, naming it by its path where that can be read.
  std::vector<std::string> problems() const;

  /// Where a record of object `oid` belongs: its path, or its id where that cannot be read.
  std::string place_of(uint64_t oid) const;

 private:
  /// What a file's inode says that its other records must agree with.
  struct FileFacts {
    uint64_t oid = 0;
    uint64_t stream_id = 0;
    uint64_t size = 0;
    bool sparse = false;
  };

  void visit_inode(uint64_t oid, ByteView value);
  void visit_xattr(uint64_t oid, ByteView key, ByteView value);
  void visit_extent(uint64_t stream_id, ByteView key, ByteView value);
  /// Of the file whose inode was met last, decoded once something needs it.
  const FileFacts* current_facts();
  void find(uint64_t oid, std::string problem);

  const Volume& volume_;
  InodeRecord inode_;  ///< Kept from one decoding to the next.
  /// The regular file whose inode was met last (0 for none), whose attributes and, nearly always, extents follow it
  /// under its own id. Its value is read in the leaf, and kept when the leaf ends, as those may lie in the next one.
  uint64_t current_oid_ = 0;
  ByteView current_value_;
  Bytes kept_value_;
  std::optional<FileFacts> current_facts_;
  /// Files whose stream has an id of its own, as a clone's has: few.
  std::unordered_map<uint64_t, FileFacts> by_stream_;
  /// Attribute streams met but whose extents are still ahead: a stream's id is given after its inode's, and those
  /// passed are let go, so that only the few near the walk are kept.
  struct AttributeStream {
    uint64_t oid = 0;  ///< Of the inode.
    uint64_t size = 0;
    std::string name;
  };
  std::map<uint64_t, AttributeStream> attribute_streams_;
  std::vector<std::pair<uint64_t, std::string>> found_;
  std::unordered_set<uint64_t> at_fault_;
};

}  // namespace brackwen
