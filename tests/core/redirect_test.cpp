/*
 * Each case copies one built image, redirects a single kind of pointer in it, and then looks for
 * the exact refusal in everything that reading and auditing the copy reports. The redirecting
 * function also returns the message to expect, so block numbers and ids come from the image's
 * layout and not from constants. Messages fall into three groups: wrong kind of object, wrong
 * object id, and wrong transaction. For targets that are too new, the newest checkpoint is made
 * unreadable, so that the older one is opened while the newer blocks are still in place.
 */
#include "core/built_images.h"

// A pointer damaged into the address of another valid block, whose checksum holds: the block must be refused for what
// its header says, as the pointer expected something else.

namespace brackwen::test {
namespace {

// Positions in a node's header, such as the start of its table of contents, count from the end of
// this many bytes.
constexpr size_t kNodeHeaderSize = 56;
// Taken up at the end of a root node only, so values in a root end this much earlier.
constexpr size_t kTreeInfoSize = 40;
// Byte offsets of 8-byte addresses: this one and the next two lie in a volume superblock, the last
// one in the container superblock.
constexpr size_t kVolumeObjectMapField = 128;
constexpr size_t kVolumeExtentReferenceField = 144;
constexpr size_t kVolumeSnapshotTreeField = 152;
constexpr size_t kContainerObjectMapField = 160;

/// Where the value of entry `index` of a node lies in its block, from the node's table of contents.
size_t value_offset_of(Image& image, uint64_t block, uint32_t index) {
  // The index is not checked against the number of entries, so callers must name an entry that
  // exists.
  const std::span<const uint8_t> bytes = image.block(block);
  const uint16_t flags = read_u16_le(bytes, 32);
  // Nodes with keys and values of fixed size have table entries of 4 bytes, a key offset and a
  // value offset. Other entries take 8 bytes because a length follows each offset, which moves the
  // value offset from byte 2 to byte 4.
  const bool fixed = (flags & 4) != 0;
  const size_t toc = kNodeHeaderSize + read_u16_le(bytes, 40);
  const size_t values_end = bytes.size() - ((flags & 1) != 0 ? kTreeInfoSize : 0);
  // Value offsets count backwards from the end of the value area. In a 4096-byte root, a stored
  // offset of 16 gives 4096 - 40 - 16 = 4040; in a node that is not a root it gives 4080.
  return values_end - read_u16_le(bytes, toc + index * (fixed ? 4 : 8) + (fixed ? 2 : 4));
}

/// Makes an object map give `address` for version `xid` of `oid`, or for its newest version.
void redirect_mapping(Image& image, const ObjectMapLayout& map, uint64_t oid, uint64_t address,
                      std::optional<uint64_t> xid = std::nullopt) {
  // Keys are sorted by object id and then by transaction, so walking leaves and entries from the
  // back meets the newest version of an id first. That is the one changed when no xid is given.
  for (auto leaf = map.tree.leaves().rbegin(); leaf != map.tree.leaves().rend(); ++leaf) {
    const std::span<const uint8_t> bytes = image.block(leaf->block);
    const size_t toc = kNodeHeaderSize + read_u16_le(bytes, 40);
    // The keys begin right after the table of contents, whose length is the field at 42.
    const size_t keys = toc + read_u16_le(bytes, 42);
    // The test comes before the decrement takes effect in the body, so 3 entries are visited as 2,
    // 1, 0 and an empty node is skipped, although the counter is unsigned.
    for (uint32_t i = read_u32_le(bytes, 36); i-- > 0;) {
      const size_t key = keys + read_u16_le(bytes, toc + i * 4);
      // Without an xid the key's transaction is compared with itself, which is always true, so the
      // id alone decides.
      if (read_u64_le(bytes, key) == oid && read_u64_le(bytes, key + 8) == xid.value_or(read_u64_le(bytes, key + 8))) {
        // The address follows 8 bytes of flags and size in the value, and those stay as they were.
        image.patch(leaf->block, value_offset_of(image, leaf->block, i) + 8, 8, address);
        return;
      }
    }
  }
  // A case that found nothing to redirect would otherwise go on to test an undamaged image.
  throw std::runtime_error(fmt::format("no mapping of {}", oid));
}

/// Every error that opening and reading each volume and snapshot meets, and what the audit finds.
struct Said {
  // Messages joined by line breaks, empty when nothing failed.
  std::string reads;
  // Failed checks with their scope; also empty when the container could not be opened and no audit
  // ran.
  std::string audit;
};

// Shared by the builder and the reader, which must agree, or the undamaged image would already
// report an error.
constexpr std::string_view kPassphrase = "secret";

Said what_is_said(const Bytes& bytes) {
  const auto opened = Container::open(memory_source(bytes));
  // Without a container there is nothing to unlock, read or audit, so the error of opening is the
  // whole answer.
  if (!opened) return {opened.error().message(), ""};
  Container& container = **opened;
  std::vector<std::string> reads;
  for (uint64_t index = 0; index < container.volumes().size(); ++index) {
    // Tried on all volumes, encrypted or not. The undamaged image must report nothing, so this
    // also relies on unlocking an unencrypted volume not being an error. It has to come before the
    // volumes are opened and audited, or the nodes of the third could not be read.
    if (const auto unlocked = container.unlock_volume(index, bytes_of(kPassphrase)); !unlocked)
      reads.push_back(unlocked.error().message());
  }
  // A search from the root with default options walks the folder tree, so that a damaged node
  // below the root is met too and not just the blocks read on opening.
  const auto read_all = [&](const Volume& volume) {
    if (const auto found = volume.search("/", {}); !found) reads.push_back(found.error().message());
  };
  for (uint64_t index = 0; index < container.volumes().size(); ++index) {
    const auto volume = container.open_volume(index);
    if (!volume) {
      reads.push_back(volume.error().message());
      // The other volumes are still read, so one damaged volume does not hide what the rest
      // report.
      continue;
    }
    read_all(*volume);
    const auto snapshots = volume->list_snapshots();
    if (!snapshots) reads.push_back(snapshots.error().message());
    // After a failed listing the loop runs over an empty list; the error itself was recorded just
    // above.
    for (const SnapshotInfo& snapshot : snapshots.value_or(std::vector<SnapshotInfo>{})) {
      const auto view = volume->open_snapshot(snapshot.name);
      if (!view) reads.push_back(view.error().message());
      if (view) read_all(*view);
      // Done even when the snapshot did not open, since its superblock is reached through a
      // pointer of its own, which one of the cases redirects.
      if (const auto kept = volume->read_snapshot_superblock(snapshot); !kept) reads.push_back(kept.error().message());
    }
  }
  std::vector<std::string> problems;
  for (const IntegrityCheck& check : container.verify_integrity().checks) {
    // Other statuses are left out, so an empty audit means that no check failed, not that no check
    // had something to say.
    if (check.status == "fail") problems.push_back(fmt::format("{}: {}", check.scope, check.message));
  }
  return {fmt::format("{}", fmt::join(reads, "\n")), fmt::format("{}", fmt::join(problems, "\n"))};
}

/// Two volumes with trees of several levels, a snapshot of the first, an encrypted third, and an older checkpoint.
Image built_image() {
  // Few records per node give the object maps index nodes above their leaves, which the cases
  // about object-map children need.
  ImageBuilder builder({.object_map_records_per_node = 3});
  VolumeBuilder& data = builder.volume("Data", {.records_per_node = 3});
  builder.volume("Other").file("/o", "other");
  VolumeBuilder& secret = builder.volume("Secret", {.records_per_node = 3}).encrypt(std::string(kPassphrase));
  for (int i = 0; i < 12; ++i) secret.file(fmt::format("/s/{:02}", i), "x");
  for (int i = 0; i < 12; ++i) data.file(fmt::format("/d/{:02}", i), "x");
  // The order matters: the snapshot and the checkpoint fix the state without /new, and the write
  // after them gives changed nodes a newer transaction. This yields two versions of the same
  // object for the cases about newer versions.
  data.snapshot("s");
  builder.checkpoint();
  data.file("/new", "new");
  return builder.build();
}

/// Makes the newest checkpoint unreadable, so that the container opens at the older one.
void lose_newest_checkpoint(Image& image) {
  // The container superblock also has a copy in block 0, so both have to go before the older
  // checkpoint is used.
  image.corrupt(image.layout.superblock);
  image.corrupt(0);
}

std::array<const CheckpointLayout*, 2> both_checkpoints(const Image& image) {
  // The older one comes first. The pointers lead into the image's layout and are valid only as
  // long as that image lives.
  return {&image.layout.older_checkpoints.at(0), &image.layout};
}

uint64_t field_of(Image& image, uint64_t block, size_t offset) { return read_u64_le(image.block(block), offset); }

TEST(Redirects, APointerToAnotherValidObjectIsAStructureErrorThatTheAuditNames) {
  const Image built = built_image();
  // The cases index the older checkpoints without a check of their own.
  ASSERT_EQ(built.layout.older_checkpoints.size(), 1U);

  struct Case {
    std::string_view what;
    /// Redirects a pointer of the image and answers what the error must say.
    std::function<std::string(Image&)> redirect;
    bool audited = true;  ///< False where the container cannot open.
  };
  const std::vector<Case> cases = {
      {"a file-system node mapped to an object-map root",
       [](Image& image) {
         // The map's root differs from the wanted node in both kind and storage, and the message
         // names both.
         const VolumeLayout& volume = image.layout.volumes[0];
         const uint64_t root = volume.object_map.tree.root().block;
         redirect_mapping(image, volume.object_map, volume.tree.leaves()[0].oid, root);
         return fmt::format(
             "Block {} holds a B-tree root of an object map (physical), not a B-tree node of a "
             "file-system tree (virtual)",
             root);
       }},
      {"a file-system node mapped to another node of its tree",
       [](Image& image) {
         // Kind and storage fit here, so only the object id in the header gives the wrong node
         // away.
         const VolumeLayout& volume = image.layout.volumes[0];
         const NodeLayout& other = volume.tree.leaves()[1];
         redirect_mapping(image, volume.object_map, volume.tree.leaves()[0].oid, other.block);
         return fmt::format("Block {} holds object {}, not object {}", other.block, other.oid,
                            volume.tree.leaves()[0].oid);
       }},
      {"a snapshot's file-system node mapped to a newer version",
       [](Image& image) {
         // The live root and the snapshot's root share one object id and differ in transaction.
         // Passing the snapshot's xid changes its mapping and leaves the live one intact.
         const VolumeLayout& volume = image.layout.volumes[0];
         const SnapshotLayout& snapshot = volume.snapshots.at(0);
         const NodeLayout& live = volume.tree.root();
         redirect_mapping(image, volume.object_map, snapshot.tree.root().oid, live.block, snapshot.xid);
         return fmt::format("Block {} holds object {} of transaction {}, not of {} as its object map says", live.block,
                            live.oid, image.layout.xid, snapshot.xid);
       }},
      // Its nodes are enciphered with their address, which a block read from another still deciphers.
      {"an enciphered file-system node mapped to another node of its tree",
       [](Image& image) {
         const VolumeLayout& volume = image.layout.volumes[2];
         const NodeLayout& other = volume.tree.leaves()[1];
         redirect_mapping(image, volume.object_map, volume.tree.leaves()[0].oid, other.block);
         return fmt::format("Block {} holds object {}, not object {}", other.block, other.oid,
                            volume.tree.leaves()[0].oid);
       }},
      {"an object-map child pointing at a file-system node",
       [](Image& image) {
         const VolumeLayout& volume = image.layout.volumes[0];
         const NodeLayout& index = volume.object_map.tree.levels.at(1).at(0);
         const uint64_t leaf = volume.tree.leaves()[0].block;
         // Entry 1 is the second child of the index node. Children in an object map are given by
         // block address, so the value can be overwritten with the leaf's block directly.
         image.patch(index.block, value_offset_of(image, index.block, 1), 8, leaf);
         return fmt::format(
             "Block {} holds a B-tree node of a file-system tree (virtual), not a B-tree node of an "
             "object map (physical)",
             leaf);
       }},
      {"an object-map child pointing at a newer node",
       [](Image& image) {
         const CheckpointLayout& older = image.layout.older_checkpoints[0];
         const NodeLayout& index = older.volumes[0].object_map.tree.root();
         const uint64_t newer = image.layout.volumes[0].object_map.tree.levels.at(1).at(1).block;
         image.patch(index.block, value_offset_of(image, index.block, 1), 8, newer);
         lose_newest_checkpoint(image);
         // A physical object's id is its own block address, which is why the block number appears
         // twice. The id therefore fits any address the pointer gives, and only the transaction
         // shows that the node is too new for the checkpoint.
         return fmt::format("Block {} holds object {} of transaction {}, newer than transaction {}", newer, newer,
                            image.layout.xid, older.xid);
       }},
      {"a volume's object map pointing at a file-system node",
       [](Image& image) {
         const VolumeLayout& volume = image.layout.volumes[0];
         const uint64_t leaf = volume.tree.leaves()[0].block;
         image.patch(volume.superblock, kVolumeObjectMapField, 8, leaf);
         return fmt::format(
             "Block {} holds a B-tree node of a file-system tree (virtual), not an object map "
             "(physical)",
             leaf);
       }},
      {"a volume's object map pointing at a newer one",
       [](Image& image) {
         const CheckpointLayout& older = image.layout.older_checkpoints[0];
         const uint64_t newer = image.layout.volumes[0].object_map.block;
         image.patch(older.volumes[0].superblock, kVolumeObjectMapField, 8, newer);
         lose_newest_checkpoint(image);
         return fmt::format("Block {} holds object {} of transaction {}, newer than transaction {}", newer, newer,
                            image.layout.xid, older.xid);
       }},
      // In every checkpoint, or the container would open at the one that reads whole.
      {"a volume superblock mapped to an object map",
       [](Image& image) {
         // Each checkpoint is pointed at its own volume's object map; the expected message names
         // the block of the newest one.
         for (const CheckpointLayout* checkpoint : both_checkpoints(image)) {
           redirect_mapping(image, checkpoint->object_map, checkpoint->volumes[0].oid,
                            checkpoint->volumes[0].object_map.block);
         }
         return fmt::format("Block {} holds an object map (physical), not a volume superblock (virtual)",
                            image.layout.volumes[0].object_map.block);
       }},
      {"a volume superblock mapped to the other volume's",
       [](Image& image) {
         // The target is a volume superblock as expected, so the refusal has to come from the
         // object id.
         for (const CheckpointLayout* checkpoint : both_checkpoints(image)) {
           redirect_mapping(image, checkpoint->object_map, checkpoint->volumes[0].oid,
                            checkpoint->volumes[1].superblock);
         }
         const VolumeLayout& other = image.layout.volumes[1];
         return fmt::format("Block {} holds object {}, not object {}", other.superblock, other.oid,
                            image.layout.volumes[0].oid);
       }},
      {"a snapshot tree pointing at an extent-reference tree",
       [](Image& image) {
         const VolumeLayout& volume = image.layout.volumes[0];
         // Both trees are physical and both blocks are roots, so nothing but the tree's subtype
         // tells them apart.
         const uint64_t extents = field_of(image, volume.superblock, kVolumeExtentReferenceField);
         image.patch(volume.superblock, kVolumeSnapshotTreeField, 8, extents);
         return fmt::format(
             "Block {} holds a B-tree root of an extent-reference tree (physical), not a B-tree root "
             "of a snapshot tree (physical)",
             extents);
       }},
      {"a snapshot tree pointing at a newer one",
       [](Image& image) {
         const CheckpointLayout& older = image.layout.older_checkpoints[0];
         const uint64_t newer = image.layout.volumes[0].snapshot_tree.root().block;
         image.patch(older.volumes[0].superblock, kVolumeSnapshotTreeField, 8, newer);
         lose_newest_checkpoint(image);
         return fmt::format("Block {} holds object {} of transaction {}, newer than transaction {}", newer, newer,
                            image.layout.xid, older.xid);
       }},
      {"a snapshot's superblock pointing at the other volume's",
       [](Image& image) {
         const VolumeLayout& volume = image.layout.volumes[0];
         const NodeLayout& leaf = volume.snapshot_tree.leaves()[0];
         // The superblock's address is the second 8-byte field of the snapshot's record, hence the
         // 8 added to the start of the value.
         image.patch(leaf.block, value_offset_of(image, leaf.block, 0) + 8, 8, image.layout.volumes[1].superblock);
         // The kind is right, but a snapshot keeps its superblock as a physical object while a
         // live volume's is virtual, and that difference is what is reported.
         return fmt::format("Block {} holds a volume superblock (virtual), not a volume superblock (physical)",
                            image.layout.volumes[1].superblock);
       }},
      {"the container's object map pointing at a volume superblock",
       [](Image& image) {
         const uint64_t superblock = image.layout.volumes[0].superblock;
         // Block 0 and both checkpoints are changed, because one intact copy would be enough for
         // the container to open without an error.
         for (const uint64_t copy :
              {uint64_t{0}, image.layout.superblock, image.layout.older_checkpoints[0].superblock})
           image.patch(copy, kContainerObjectMapField, 8, superblock);
         return fmt::format("Block {} holds a volume superblock (virtual), not an object map (physical)", superblock);
       },
       false},
      {"the container's object map pointing at a newer one",
       [](Image& image) {
         const CheckpointLayout& older = image.layout.older_checkpoints[0];
         const uint64_t newer = image.layout.object_map.block;
         image.patch(older.superblock, kContainerObjectMapField, 8, newer);
         // The older superblock is the one that was patched, so it must be the one opened.
         lose_newest_checkpoint(image);
         return fmt::format("Block {} holds object {} of transaction {}, newer than transaction {}", newer, newer,
                            image.layout.xid, older.xid);
       },
       false},
  };

  // Read once without damage: if this already reported something, a match in a case below would
  // prove little.
  const Said clean = what_is_said(built.bytes);
  EXPECT_EQ(clean.reads, "");
  EXPECT_EQ(clean.audit, "");
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    // A fresh copy for each case, so that patches do not add up.
    Image image = built;
    const std::string error = one.redirect(image);
    const Said said = what_is_said(image.bytes);
    // A substring is enough, since one bad pointer can lead to several messages and the reads are
    // joined into one text.
    EXPECT_THAT(said.reads, testing::HasSubstr(error));
    if (one.audited) {
      EXPECT_THAT(said.audit, testing::HasSubstr(error));
    }
  }
}

}  // namespace
}  // namespace brackwen::test
