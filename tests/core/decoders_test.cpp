/*
 * Feeds hand-made byte buffers to the low-level decoders and compares the decoded values or the
 * exact error texts. Most buffers start as zeros, get single fields written with poke at their
 * offset and width, and are then cut or altered to reach one limit at a time. Small helpers make
 * the buffers that several checks share: a checksummed block, a B-tree node and an inode value.
 * Only the object map test builds a whole image, since it needs two versions of one node. Error
 * texts are compared word for word, so a change of wording in a decoder has to be made here too.
 */
#include "brackwen-base/encoding.h"
#include "brackwen-core/records.h"
#include "brackwen-core/superblocks.h"
#include "brackwen-core/text_forms.h"
#include "core/built_images.h"

// The pieces that every read rests on: checksums, errors, node layout, object maps, record decoders and text forms.

namespace brackwen::test {
namespace {

Bytes block_with_checksum(Bytes block) {
  // The checksum is stored in the first eight bytes, which it does not cover itself, so storing it
  // does not change what it should be.
  poke(block, 0, 8, fletcher64(block));
  return block;
}

TEST(Fletcher64, ChecksBlocksAsStored) {
  Bytes zeros(4096);
  // Both sums of an all-zero block are 0, and each half of the checksum is 0xFFFFFFFF less a
  // reduced sum, which gives all ones. A block of zeros therefore fails verification, as the zeros
  // stored in it do not match.
  EXPECT_EQ(fletcher64(zeros), 0xFFFFFFFFFFFFFFFFU);
  EXPECT_EQ(fletcher64(Bytes(8)), 0xFFFFFFFFFFFFFFFFU);
  EXPECT_EQ(error_of(verify_object_checksum(zeros, 7)),
            "Fletcher-64 checksum mismatch at block 7: expected 0xffffffffffffffff, got 0x0000000000000000");

  // The word sums run long enough to need their reduction.
  const Bytes noise = block_with_checksum(Content::noise(65536).bytes());
  EXPECT_TRUE(verify_object_checksum(noise, 0));
  Bytes damaged = noise;
  // A single flipped bit far into the block must be noticed.
  damaged[40000] ^= 0x10;
  EXPECT_FALSE(verify_object_checksum(damaged, 0));

  // 4094 bytes do not divide into 4-byte words. The expected checksum is then 0 whatever the
  // content, so a stored 0 passes and 0xff fails.
  Bytes odd(4094, 0xAB);
  poke(odd, 0, 8, 0);
  EXPECT_TRUE(verify_object_checksum(odd, 1));
  poke(odd, 0, 8, 0xff);
  EXPECT_EQ(error_of(verify_object_checksum(odd, 1)),
            "Fletcher-64 checksum mismatch at block 1: expected 0x0000000000000000, got 0x00000000000000ff");
  // An object header takes 32 bytes, so a shorter block is reported as a broken structure before
  // any sum is made.
  EXPECT_EQ(error_of(verify_object_checksum(Bytes(31), 3)),
            "Invalid APFS structure: Metadata block 3 shorter than 32 bytes");
}

TEST(ApfsErrors, ShowTheirFixedTexts) {
  const std::pair<ApfsError, const char*> cases[] = {
      {ApfsError(BlockError::no_apfs_found()), "No APFS container or partition found in source"},
      {ApfsError::object_not_found(5, 9), "Object not found: OID 5 (xid <= 9)"},
      {ApfsError::volume_not_found("index 3"), "Volume not found: index 3"},
      {ApfsError::unsupported_compression(10), "Unsupported APFS compression type: 10"},
      {ApfsError::unsafe_path("a:b"), "Unsafe output path rejected (path traversal protection): a:b"},
      {ApfsError::cancelled(), "Operation cancelled by user"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
  // The debug form prints the numbers in decimal, while the message of the same error prints them
  // as 16 hex digits.
  EXPECT_EQ(ApfsError::checksum_mismatch(1, 255, 16).debug_text(),
            "ChecksumMismatch { block: 1, expected: 255, actual: 16 }");
}

TEST(FixedNames, StopAtTheFirstZeroAndReplaceWhatIsNotUtf8) {
  EXPECT_EQ(fixed_name_to_string(Bytes(256)), "");
  EXPECT_EQ(fixed_name_to_string(bytes_of("no zero")), "no zero");
  // 0xFF cannot occur in UTF-8 and becomes U+FFFD, while the text around it is kept. The "c" after
  // the zero is dropped.
  EXPECT_EQ(fixed_name_to_string(Bytes{'a', 0xFF, 'b', 0, 'c'}), "a\ufffdb");
}

/// A node of 4096 bytes with `count` entries of 16-byte keys and values at fixed places. Key i is filled with 0x10 + i
/// and value i with 0x80 + i.
Bytes fixed_node(uint16_t flags, uint16_t level, uint32_t count) {
  // The header fields are the flags at 32, the level at 34, the entry count at 36 and the table's
  // length at 42. The checksum stays zero, so the node parses only with verification off.
  Bytes block(4096);
  poke(block, 32, 2, flags);
  poke(block, 34, 2, level);
  poke(block, 36, 4, count);
  poke(block, 42, 2, 4 * count);
  const size_t key_start = 56 + 4 * count;
  // A root keeps 40 bytes of tree information at its end, so its values start lower. With two
  // entries the keys start at 64 and key 1 lies at 80; value 1 lies at 4024 in a root and at 4064
  // otherwise.
  const size_t value_end = (flags & 1) != 0 ? 4096 - 40 : 4096;
  for (uint32_t i = 0; i < count; ++i) {
    poke(block, 56 + 4 * i, 2, 16 * i);
    // A value's offset is the distance from the end of the value area back to the value's first
    // byte, hence i + 1 where the key has i.
    poke(block, 58 + 4 * i, 2, 16 * (i + 1));
    std::fill_n(block.begin() + key_start + 16 * i, 16, 0x10 + i);
    std::fill_n(block.begin() + value_end - 16 * (i + 1), 16, 0x80 + i);
  }
  return block;
}

TEST(BTreeNodes, EntriesLieWhereTheLayoutSays) {
  EXPECT_EQ(error_of(BTreeNode::parse(Bytes(95), 1, false)), "Invalid APFS structure: B-tree node block too small");
  const BtreeInfo info{.key_size = 16, .value_size = 16};
  // The same node is read with and without the root flag. Only a root carries tree information, so
  // the sizes are passed to entry() separately.
  for (const int root : {0, 1}) {
    const BTreeNode leaf = must(BTreeNode::parse(fixed_node(static_cast<uint16_t>(root | 0x2 | 0x4), 0, 2), 1, false));
    EXPECT_EQ(leaf.info().has_value(), root == 1);
    const BTreeEntry second = must(leaf.entry(1, info));
    EXPECT_EQ(to_bytes(second.key), Bytes(16, 0x11));
    EXPECT_EQ(to_bytes(second.value), Bytes(16, 0x81)) << root;
    // Indexes count from 0, so 2 is the first one past a node of two keys.
    EXPECT_EQ(error_of(leaf.entry(2, info)), "Invalid APFS structure: B-tree index 2 out of range (nkeys=2)");
  }
  // Index values are child ids, whatever size the tree gives its values.
  const BTreeNode index = must(BTreeNode::parse(fixed_node(0x4, 1, 2), 1, false));
  // This node has neither the leaf flag nor level 0, so its values are 8-byte ids even though
  // `info` says 16.
  EXPECT_FALSE(index.is_leaf());
  EXPECT_EQ(must(index.entry(0, info)).value.size(), 8U);
  // The leaf flag is missing here and the level alone is 0, which is enough to make the node a
  // leaf.
  EXPECT_TRUE(must(BTreeNode::parse(fixed_node(0x4, 0, 2), 1, false)).is_leaf());

  Bytes damaged = fixed_node(0x2 | 0x4, 0, 2);
  EXPECT_THAT(error_of(BTreeNode::parse(damaged, 9, true)),
              testing::StartsWith("Fletcher-64 checksum mismatch at block 9"));
  // An offset of 5000, counted back from the end of a 4096-byte block, would lie before its start.
  // Parsing still succeeds; the error comes when the entry is asked for.
  poke(damaged, 58, 2, 5000);
  EXPECT_EQ(error_of(must(BTreeNode::parse(damaged, 9, false)).entry(0, info)),
            "Invalid APFS structure: Fixed-KV value offset underflow");
}

TEST(ObjectMaps, FindTheNewestVersionNotAfterTheLimit) {
  ImageBuilder builder;
  // The snapshot lies between two writes of the same file, so the tree's root exists in two
  // versions under one object id.
  builder.volume("Data").file("/f", "old").snapshot("s").file("/f", "new");
  const Image image = builder.build();
  const Volume volume = must(open_container(image.bytes)->open_volume(0));
  const VolumeLayout& layout = image.layout.volumes[0];
  const NodeLayout& live_root = layout.tree.root();
  const NodeLayout& snapshot_root = layout.snapshots[0].tree.root();
  // Without one id at two addresses, the lookups below could not show which version was chosen.
  ASSERT_EQ(live_root.oid, snapshot_root.oid);
  ASSERT_NE(live_root.block, snapshot_root.block);

  const ObjectMap& omap = volume.omap();
  // Limited to the snapshot's transaction, the lookup must pass over the newer version. With
  // kMaxU64 as the limit, the newest one is found.
  const MappedObject older = must(omap.lookup(live_root.oid, layout.snapshots[0].xid));
  EXPECT_EQ(older.address, snapshot_root.block);
  EXPECT_EQ(older.xid, layout.snapshots[0].xid);
  const MappedObject newest = must(omap.lookup(live_root.oid, kMaxU64));
  EXPECT_EQ(newest.address, live_root.block);
  EXPECT_EQ(newest.xid, image.layout.xid);
  // The object exists, but no version of it is as old as transaction 0, so it counts as not found.
  EXPECT_EQ(error_of(omap.lookup(live_root.oid, 0)), fmt::format("Object not found: OID {} (xid <= 0)", live_root.oid));
  EXPECT_EQ(error_of(omap.lookup(1, kMaxU64)), fmt::format("Object not found: OID 1 (xid <= {})", kMaxU64));

  Image broken = image;
  // Offset 48 of the object map's block holds the id of its tree. Zero names no object, so opening
  // the volume must fail and not look it up.
  broken.patch(layout.object_map.block, 48, 8, 0);
  const auto container = open_container(broken.bytes);
  EXPECT_EQ(error_of(container->open_volume(0)), "Invalid APFS structure: OMAP has null tree_oid");
}

Bytes inode_value(size_t length) {
  // The parent id is at 0, the mode at 80 and the uncompressed size at 84; these 92 bytes are the
  // fixed part of an inode. The final resize cuts into it, or adds zero bytes where the extended
  // fields would start.
  Bytes value(92);
  poke(value, 0, 8, 2);
  poke(value, 80, 2, 0100644);
  poke(value, 84, 8, 77);
  value.resize(length);
  return value;
}

TEST(Records, InodesReadTheirExtendedFieldsOrAreDamaged) {
  // Exactly 92 bytes is valid: the inode just has no extended fields, and so no name and no data
  // stream.
  const InodeRecord bare = must(parse_inode_record(20, inode_value(92)));
  EXPECT_EQ(std::tie(bare.oid, bare.parent_id, bare.mode, bare.uncompressed_size), std::tuple(20, 2, 0100644, 77));
  EXPECT_FALSE(bare.name || bare.dstream);
  EXPECT_EQ(error_of(parse_inode_record(20, inode_value(91))),
            "Invalid APFS structure: j_inode_val_t for OID 20 shorter than 92 bytes (91)");

  // Two fields: a name of 5 bytes, then a data stream of 24 (its size is 1000).
  const auto with_fields = [](uint16_t used, uint16_t dstream_size, size_t cut) {
    Bytes value = inode_value(92);
    // The header holds the number of fields and the bytes their values use, followed by a type, a
    // flag byte and a length for each field.
    append(value, Bytes{2, 0, static_cast<uint8_t>(used), 0, 4, 0, 5, 0, 8, 0, static_cast<uint8_t>(dstream_size), 0});
    append(value, bytes_of("name"));
    // Values are padded to a multiple of 8: four letters and four zeros hold the 5-byte name, and
    // with the stream's 24 bytes the area is 32 long.
    value.resize(value.size() + 4);
    Bytes dstream(24);
    poke(dstream, 0, 8, 1000);
    append(value, dstream);
    value.resize(value.size() - cut);
    return value;
  };
  const InodeRecord inode = must(parse_inode_record(20, with_fields(32, 24, 0)));
  EXPECT_EQ(inode.name, "name");
  ASSERT_TRUE(inode.dstream);
  // The size comes from the data stream and not from the uncompressed size of 77 that inode_value
  // wrote.
  EXPECT_EQ(inode.base_size(), 1000U);

  // Without its data stream, the file would read as empty.
  for (const auto& [value, problem] : std::vector<std::pair<Bytes, std::string_view>>{
           {inode_value(94), "extended fields cut short"},
           {with_fields(33, 24, 0), "extended fields exceed the record"},
           {with_fields(8, 24, 1), "extended field 8 exceeds the record"},
           {with_fields(32, 23, 0), "data stream field too short"},
       }) {
    // In turn: 94 bytes leave 2 for a 4-byte header; 33 bytes are claimed where 32 follow; one
    // byte is cut from the stream, so field type 8 runs past the end; and a stream length of 23 is
    // one short of what is needed.
    EXPECT_EQ(error_of(parse_inode_record(20, value)), fmt::format("Invalid APFS structure: Inode 20: {}", problem));
  }
}

TEST(Records, DirectoryKeysTakeTheFormThatFits) {
  // The file's id fills the first 8 bytes and the type is at 16, where 8 means a regular file.
  const Bytes value = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0};
  Bytes plain = {0, 0, 0, 0, 0, 0, 0, 0x90, 5, 0};
  append(plain, bytes_of("hello"));
  // The hint is only a preference. Read as a hashed key, these 15 bytes would need 12 + 5 = 17, so
  // the plain form is taken whatever the hint says.
  for (const bool hint : {false, true}) EXPECT_EQ(must(parse_dir_record(plain, value, hint)).name, "hello");

  // Length and hash share one 32-bit word, with the length in the low ten bits: 0xEFCDAC05 gives
  // 5. Read as plain, the two-byte length would be 0xAC05, or 44037, which cannot fit, so the key
  // is taken as hashed even though the hint is false.
  Bytes hashed = {0, 0, 0, 0, 0, 0, 0, 0x90, 5, 0xAC, 0xCD, 0xEF};
  append(hashed, bytes_of("hello"));
  const DirRecord record = must(parse_dir_record(hashed, value, false));
  EXPECT_EQ(record.name, "hello");
  EXPECT_EQ(record.file_id, 9U);
  EXPECT_EQ(record.kind, EntryKind::File);

  const std::pair<uint8_t, EntryKind> types[] = {
      {4, EntryKind::Directory}, {10, EntryKind::Symlink}, {12, EntryKind::Other}, {0, EntryKind::Other}};
  for (const auto& [type, kind] : types) {
    // Types without a kind of their own, 0 among them, become Other and are not refused.
    Bytes typed = value;
    typed[16] = type;
    EXPECT_EQ(must(parse_dir_record(plain, typed, false)).kind, kind) << int(type);
  }
  EXPECT_EQ(error_of(parse_dir_record(plain, Bytes(17), false)),
            "Invalid APFS structure: j_drec_val_t shorter than 18 bytes");
  EXPECT_EQ(error_of(parse_dir_record(Bytes(11), value, true)),
            "Invalid APFS structure: j_drec_hashed_key_t too short");
}

TEST(Records, AnAsciiNameHashesAsItsCodePointsInEitherCase) {
  // CRC-32C a bit at a time, of each code point's four bytes, lowered where case is ignored.
  const auto reference = [](std::string_view name, bool fold_case) {
    uint32_t crc = 0xFFFFFFFF;
    for (const char c : name) {
      const auto point = static_cast<uint32_t>(fold_case && c >= 'A' && c <= 'Z' ? c + 32 : c);
      for (int shift = 0; shift < 32; shift += 8) {
        crc ^= (point >> shift) & 0xFF;
        // The shift binds tighter than the exclusive or, and the product is either 0 or the whole
        // polynomial, so each step needs no branch.
        for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1) * 0x82F63B78;
      }
    }
    // The state is not inverted at the end, as a usual CRC-32C would be, and only the bits that a
    // directory key has room for are kept.
    return crc & kMaxNameHash;
  };
  // Every printable character, the letters' neighbours among them, at every place of names of every length that a
  // word and its tail can split.
  std::string all;
  // The loop ends at 126, so the increment reaches 127 at most and fits a signed char.
  for (char c = ' '; c <= '~'; ++c) all += c;
  for (size_t length = 0; length <= 19; ++length) {
    for (size_t start = 0; start + length <= all.size(); start += 3) {
      const std::string name = all.substr(start, length);
      for (const bool fold_case : {false, true})
        EXPECT_EQ(directory_name_hash(name, fold_case), reference(name, fold_case)) << name << fold_case;
    }
  }
}

TEST(Records, ExtentsAttributesAndSnapshots) {
  Bytes extent_value(24);
  // The top byte holds flags and the lower 56 bits the length, so the length is 0x1000, or 4096,
  // without the flag.
  poke(extent_value, 0, 8, 0x0100000000001000);
  poke(extent_value, 8, 8, 55);
  EXPECT_EQ(must(parse_extent_record(Bytes(16), extent_value)).length_bytes, 4096U);
  EXPECT_EQ(error_of(parse_extent_record(Bytes(15), extent_value)),
            "Invalid APFS structure: j_file_extent record truncated");

  Bytes key = {0, 0, 0, 0, 0, 0, 0, 0x40, 3, 0, 'a', 'b', 'c'};
  Bytes stream_flag_short = {1, 0, 16, 0};
  // The flags say stream, but 16 bytes are too few for a stream's description. The value is kept
  // as plain bytes, and std::get would throw if it had been decoded as a stream.
  stream_flag_short.resize(20, 7);
  const XattrRecord xattr = must(parse_xattr_record(key, stream_flag_short));
  EXPECT_EQ(xattr.name, "abc");
  EXPECT_EQ(std::get<Bytes>(xattr.content), Bytes(16, 7));
  EXPECT_EQ(error_of(parse_xattr_record(Bytes(9), stream_flag_short)),
            "Invalid APFS structure: j_xattr record too short");

  Bytes snapshot(50);
  // The name starts after 50 fixed bytes, and its length is in the last two of them.
  poke(snapshot, 48, 2, 3);
  append(snapshot, bytes_of("one"));
  Bytes snapshot_key(8);
  // The top four bits of the key are the record type, so the transaction id that remains is 0x123.
  poke(snapshot_key, 0, 8, 0x1000000000000123);
  const SnapshotRecord record = must(parse_snapshot_record(snapshot_key, snapshot));
  EXPECT_EQ(record.name, "one");
  EXPECT_EQ(record.xid, 0x123U);
  EXPECT_EQ(error_of(parse_snapshot_record(snapshot_key, Bytes(49))),
            "Invalid APFS structure: j_snap_metadata record too short");
}

TEST(Superblocks, BlockSizesAndVolumeSlotsAreBounded) {
  Bytes nx(4096);
  std::copy_n("NXSB", 4, nx.begin() + 32);
  for (const uint32_t size : {4096U, 65536U}) {
    poke(nx, 36, 4, size);
    EXPECT_TRUE(parse_nx_superblock(nx, 0)) << size;
  }
  // 0 and 2048 lie below the smallest size, 131072 above the largest, and 12288 lies between them
  // but is not a power of two.
  for (const uint32_t size : {0U, 2048U, 12288U, 131072U}) {
    poke(nx, 36, 4, size);
    EXPECT_EQ(error_of(parse_nx_superblock(nx, 0)),
              fmt::format("Invalid APFS structure: Invalid APFS block size: {}", size));
  }
  poke(nx, 36, 4, 4096);
  // Even slots are empty and odd ones hold 1000 plus their number. 120 slots are filled so that
  // reading past the limit would show.
  for (size_t slot = 0; slot < 120; ++slot) poke(nx, 184 + 8 * slot, 8, slot % 2 == 0 ? 0 : 1000 + slot);
  poke(nx, 180, 4, 500);
  // A claim of 500 volumes is cut to 100 slots, of which the 50 odd ones hold an id. Reading all
  // 120 would have given 60.
  EXPECT_EQ(must(parse_nx_superblock(nx, 0)).fs_oids.size(), 50U);
  poke(nx, 180, 4, 3);
  // Of slots 0, 1 and 2 only slot 1 holds an id. Slot 3 has one too, but lies past the claimed
  // number.
  EXPECT_EQ(must(parse_nx_superblock(nx, 0)).fs_oids, (std::vector<uint64_t>{1001}));
  EXPECT_EQ(error_of(parse_nx_superblock(Bytes(1319), 0)), "Invalid APFS structure: nx_superblock_t too small");

  Bytes volume(4096);
  std::copy_n("APSB", 4, volume.begin() + 32);
  poke(volume, 36, 4, 2);
  // A volume with an empty name is called by its index, which was written at offset 36.
  EXPECT_EQ(must(parse_volume_superblock(volume)).name, "Volume 2");
  EXPECT_EQ(error_of(parse_volume_superblock(Bytes(1043))), "Invalid APFS structure: apfs_superblock_t too small");
}

TEST(TextForms, TimesModesAndBytes) {
  const std::pair<uint64_t, const char*> times[] = {
      {1'000'000'000, "1970-01-01T00:00:01+00:00"},
      {1'614'834'367'250'000'000, "2021-03-04T05:06:07.250+00:00"},
      {1'614'834'367'250'001'000, "2021-03-04T05:06:07.250001+00:00"},
      {1, "1970-01-01T00:00:00.000000001+00:00"},
      {kMaxU64, "2554-07-21T23:34:33.709551615+00:00"},
  };
  // Times are nanoseconds since 1970. The fraction is shown with 0, 3, 6 or 9 digits, the fewest
  // that lose nothing: 250000000 becomes .250 and 250001000 becomes .250001.
  for (const auto& [time, text] : times) EXPECT_EQ(format_apfs_time(time), text) << time;
  // Zero means that no time is set, so it gives no text and not the first moment of 1970.
  EXPECT_EQ(format_apfs_time(0), std::nullopt);

  EXPECT_EQ(mode_string(0100644, EntryKind::File), "-rw-r--r--");
  EXPECT_EQ(mode_string(040755, EntryKind::Directory), "drwxr-xr-x");
  // The set-user-id bit is present in this mode, but the text shows a plain x for it.
  EXPECT_EQ(mode_string(0104755, EntryKind::File), "-rwxr-xr-x");
  EXPECT_EQ(mode_string(0120777, EntryKind::Symlink), "lrwxrwxrwx");
  // The first character follows the kind passed in and not the type bits of the mode, so Other
  // gives a question mark.
  EXPECT_EQ(mode_string(0010600, EntryKind::Other), "?rw-------");
  EXPECT_EQ(hex_lower(Bytes{0x00, 0x0F, 0xA0, 0xFF}), "000fa0ff");
}

}  // namespace
}  // namespace brackwen::test
