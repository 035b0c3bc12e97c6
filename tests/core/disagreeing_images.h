#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/built_images.h"

// Volumes in which one value disagrees with what it names, each around the file "/d/f" of a volume "Data", for the
// tests of every path that reads them.

namespace brackwen::test {

inline const VolumeOptions kSmallNodes{.records_per_node = 3};
inline constexpr uint64_t kInodeType = 3;
inline constexpr uint64_t kExtentType = 8;

enum class Outcome : uint8_t {
  kDeliveredWithWarning,  ///< The file's bytes arrive, and a warning names it.
  kRefused,               ///< No byte of the file arrives; the failure names it.
  kFolderUnreadable,      ///< Its folder cannot be read, and is named.
  kElsewhere,             ///< No damage, and no byte: the file is named for what it is.
  kAttributeWarned,       ///< The file's bytes arrive as they are; stat, which shows its attributes, names the damage.
};

struct DisagreeingImage {
  std::string_view what;
  std::function<Image()> build;  ///< A volume "Data" with the file "/d/f", damaged.
  std::string_view word;         ///< Of what every path says.
  Outcome outcome;
  std::string delivered = {};  ///< For `kDeliveredWithWarning`.
};

/// Four blocks, each of one letter of its own.
inline std::string four_blocks() {
  std::string text;
  for (const char letter : {'a', 'b', 'c', 'd'}) text.append(4096, letter);
  return text;
}

/// Where the value of the last leaf record with this key header lies in its block.
inline size_t last_value_offset(Image& image, const NodeLayout& leaf, uint64_t header) {
  const std::span<const uint8_t> bytes = image.block(leaf.block);
  const size_t toc = 56 + read_u16_le(bytes, 40);
  const size_t keys = toc + read_u16_le(bytes, 42);
  const size_t values_end = bytes.size() - ((read_u16_le(bytes, 32) & 1) != 0 ? 40 : 0);
  std::optional<size_t> last;
  for (uint32_t i = 0; i < read_u32_le(bytes, 36); ++i) {
    if (read_u64_le(bytes, keys + read_u16_le(bytes, toc + i * 8)) == header) {
      last = values_end - read_u16_le(bytes, toc + i * 8 + 4);
    }
  }
  if (!last) throw std::runtime_error("no such record in the leaf");
  return *last;
}

inline Bytes decmpfs_value(uint32_t type, uint64_t declared_size, const Bytes& payload) {
  Bytes value = bytes_of("fpmc");
  for (int i = 0; i < 4; ++i) value.push_back(static_cast<uint8_t>(type >> (8 * i)));
  for (int i = 0; i < 8; ++i) value.push_back(static_cast<uint8_t>(declared_size >> (8 * i)));
  append(value, payload);
  return value;
}

/// Letters, then three blocks of zeros, whose middle ones a stream written with holes leaves out.
inline std::string zeros_within() {
  return std::string(2048, 'a') + std::string(3 * 4096, '\0') + std::string(2048, 'b');
}

/// A folder of neighbours around the file, in nodes of three records, so that damage to one node spares the others.
inline VolumeBuilder& neighbourhood(ImageBuilder& builder) {
  VolumeBuilder& v = builder.volume("Data", kSmallNodes);
  for (int i = 0; i < 4; ++i) v.file(fmt::format("/d/n{}", i), fmt::format("neighbour {}", i));
  return v;
}

inline Image stored_size_lie(uint32_t type, uint8_t marker, int64_t off_by) {
  ImageBuilder builder;
  const std::string content = "the content, stored as it is";
  Bytes payload{marker};
  append(payload, bytes_of(content));
  neighbourhood(builder).compressed_file(
      "/d/f", CompressedFile{decmpfs_value(type, static_cast<uint64_t>(std::ssize(content) + off_by), payload)});
  return builder.build();
}

/// One image for each class of value that disagrees with what it names, and a file whose content is elsewhere.
inline std::vector<DisagreeingImage> disagreeing_images() {
  return {
      {"an extent whose block was set to 0",
       [] {
         ImageBuilder builder;
         VolumeBuilder& v = neighbourhood(builder);
         v.file("/d/f", Content::noise(6148, 1));
         const uint64_t stream = v.inode_of("/d/f");
         Image image = builder.build();
         for (const NodeLayout& leaf : image.layout.volumes[0].tree.leaves()) {
           if (const auto value = value_offset(image, leaf, stream | kExtentType << kRecordTypeShift)) {
             image.patch(leaf.block, *value + 8, 8, 0);
           }
         }
         return image;
       },
       "not marked sparse", Outcome::kDeliveredWithWarning, std::string(6148, '\0')},
      {"a block set to 0 in an extent that lies past the leaf of its inode",
       [] {
         // Four extents of a block each, three records to a node: the last extent lies past the inode's leaf.
         ImageBuilder builder;
         VolumeBuilder& v = neighbourhood(builder);
         v.file("/d/f", Content(bytes_of(four_blocks())), {.extent_blocks = 1});
         const uint64_t oid = v.inode_of("/d/f");
         Image image = builder.build();
         const std::vector<NodeLayout> leaves = image.layout.volumes[0].tree.leaves();
         const auto last = std::find_if(leaves.rbegin(), leaves.rend(), [&](const NodeLayout& leaf) {
           return value_offset(image, leaf, oid | kExtentType << kRecordTypeShift).has_value();
         });
         if (last == leaves.rend() || value_offset(image, *last, oid | kInodeType << kRecordTypeShift)) {
           throw std::runtime_error("the last extent shares its inode's leaf");
         }
         image.patch(last->block, last_value_offset(image, *last, oid | kExtentType << kRecordTypeShift) + 8, 8, 0);
         return image;
       },
       "not marked sparse", Outcome::kDeliveredWithWarning,
       four_blocks().substr(0, 3 * 4096) + std::string(4096, '\0')},
      {"a stored zlib payload a byte longer than declared", [] { return stored_size_lie(3, 0xFF, -1); },
       "header declares", Outcome::kRefused},
      {"a stored LZVN payload a byte shorter than declared", [] { return stored_size_lie(7, 0x06, 1); },
       "header declares", Outcome::kRefused},
      {"an object-map key whose transaction was raised",
       [] {
         // The snapshot keeps the folder's older node, which a lookup that passed the raised key by would take.
         ImageBuilder builder({.object_map_records_per_node = 3});
         VolumeBuilder& v = neighbourhood(builder);
         v.snapshot("before").file("/d/f", "added since");
         const uint64_t folder = v.inode_of("/d");
         Image image = builder.build();
         const VolumeLayout& volume = image.layout.volumes[0];
         const std::vector<NodeLayout> nodes = leaves_holding_only(image, volume.tree, folder, RecordType::DirRecord);
         size_t raised = 0;
         for (const NodeLayout& leaf : volume.object_map.tree.leaves()) {
           const std::span<uint8_t> block = image.block(leaf.block);
           for (uint32_t i = 0; i < read_u32_le(block, 36); ++i) {
             const size_t key = key_offset(image, leaf.block, i, /*fixed_sizes=*/true);
             const bool maps_folder = std::any_of(nodes.begin(), nodes.end(), [&](const NodeLayout& node) {
               return node.oid == read_u64_le(block, key) && read_u64_le(block, key + 8) == image.layout.xid;
             });
             if (!maps_folder) continue;
             image.patch(leaf.block, key + 8, 8, image.layout.xid + 1000);
             ++raised;
           }
         }
         if (raised == 0) throw std::runtime_error("no live version of the folder's node");
         return image;
       },
       "later than the checkpoint in use", Outcome::kFolderUnreadable},
      {"a node of extents that cannot be read",
       [] {
         ImageBuilder builder;
         VolumeBuilder& v = neighbourhood(builder);
         v.file("/d/f", Content::noise(5 * 4096, 2), {.extent_blocks = 1});
         const uint64_t stream = v.inode_of("/d/f");
         Image image = builder.build();
         for (const NodeLayout& leaf :
              leaves_holding_only(image, image.layout.volumes[0].tree, stream, RecordType::FileExtent)) {
           image.corrupt(leaf.block);
         }
         return image;
       },
       "checksum mismatch", Outcome::kRefused},
      {"a hole in an extended attribute's stream",
       [] {
         ImageBuilder builder;
         neighbourhood(builder)
             .file("/d/f", "data")
             .stream_xattr("/d/f", "com.example.big", Content(zeros_within()), {.zero_blocks = ZeroBlocks::kHoles});
         return builder.build();
       },
       "which an attribute's stream never has", Outcome::kAttributeWarned, "data"},
      {"a hole in the resource fork that holds a file's compressed data",
       [] {
         // Stored chunks, so that the fork's zeros reach the content as they are.
         const CompressedFile compressed =
             compress(bytes_of(zeros_within()), Compression::kZlibFork, {ChunkForm::kStored});
         const Bytes& fork = *compressed.resource_fork;
         if (fork.size() < 2 * 4096 ||
             std::any_of(fork.begin() + 4096, fork.begin() + 2 * 4096, [](uint8_t b) { return b != 0; })) {
           throw std::runtime_error("no block of the fork is all zeros");
         }
         ImageBuilder builder;
         neighbourhood(builder)
             .compressed_file("/d/f", compressed)
             .stream_xattr("/d/f", "com.apple.ResourceFork", Content(fork), {.zero_blocks = ZeroBlocks::kHoles});
         return builder.build();
       },
       "which an attribute's stream never has", Outcome::kDeliveredWithWarning, zeros_within()},
      {"a file whose content is kept elsewhere",
       [] {
         ImageBuilder builder;
         neighbourhood(builder).dataless_file("/d/f", 5000);
         return builder.build();
       },
       "Not on this disk: its content is kept elsewhere", Outcome::kElsewhere},
  };
}

}  // namespace brackwen::test
