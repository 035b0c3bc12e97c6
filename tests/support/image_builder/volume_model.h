#pragma once

#include <map>
#include <memory>

#include "support/image_builder/content.h"
#include "support/image_builder/options.h"

// What a volume holds, before any of it has an address. A copy of a model is a frozen state.
namespace brackwen::test::disk {

constexpr uint64_t kRootParentId = 1;
constexpr uint64_t kRootId = 2;
constexpr uint64_t kPrivateFolderId = 3;
constexpr uint64_t kFirstUserId = 16;

struct StreamData {
  Content content;
  StreamOptions options;
};

struct Stream {
  uint64_t id = 0;
  uint64_t size = 0;                       ///< As the records state it, true or not.
  std::shared_ptr<const StreamData> data;  ///< Shared with frozen states, which then share its blocks too.
  uint64_t hole_size = 0;                  ///< Set in place of `data` for a stream that is one hole.
  bool has_extents = true;
  std::map<size_t, std::pair<uint64_t, uint64_t>> forged_extents;  ///< By index: the offset and length stated.
};

struct Attribute {
  uint16_t flags = 0;
  Bytes embedded;
  std::optional<Stream> stream;
};

struct Entry {
  uint64_t inode = 0;
  FileType type = FileType::kRegular;
  uint64_t sibling_id = 0;  ///< Set for hard links only.
};

struct Link {
  uint64_t parent = 0;
  std::string name;
  uint64_t sibling_id = 0;
};

struct Inode {
  FileType type = FileType::kRegular;
  InodeFields fields;
  std::vector<Link> links;  ///< Never empty; the first is the one that the inode record names.
  std::optional<Stream> stream;
  std::map<std::string, Attribute> attributes;
  std::multimap<std::string, Entry> entries;
};

struct FileSystem {
  std::map<uint64_t, Inode> inodes;
  uint64_t next_id = kFirstUserId;
};

struct Snapshot {
  std::string name;
  SnapshotOptions options;
  FileSystem files;
};

struct Encryption {
  std::string passphrase;
  EncryptionOptions options;
};

struct VolumeModel {
  std::string name;
  VolumeOptions options;
  Uuid uuid{};
  std::optional<Encryption> encryption;
  FileSystem files;
  std::vector<Snapshot> snapshots;
};

}  // namespace brackwen::test::disk
