/*
 * Builds container images in memory, damages them, and checks that readers name the damage instead
 * of giving a short or wrong answer. Damage enters either through the finished bytes, at places
 * that the image's layout gives, or through the builder's forging calls before the image exists.
 * The bytes are then opened as a container, and the error texts of listing, search, reading,
 * export, space analysis and the integrity report are compared with the expected ones. Bytes are
 * changed before the container is opened, so no reader has seen the sound version. Walks that
 * could run in circles or wait on a failing disk are also timed.
 */
#include <chrono>

#include "brackwen-block/cached_source.h"
#include "brackwen-core/services/walk_warnings.h"
#include "brackwen-core/text_forms.h"
#include "core/built_images.h"
#include "support/host_files.h"

// Damaged and hostile images: every answer comes, in time proportional to the image, and says what is wrong.

namespace brackwen::test {
namespace {

// Three records to a node turn a few dozen files into a tree of several levels, which gives the
// tests index nodes to damage without a large image.
const VolumeOptions kSmallNodes{.records_per_node = 3};

ImageBuilder many_files(size_t count = 200) {
  // The object map gets small nodes as well, since some tests damage its tree and need levels
  // there too. The builder is returned unbuilt, so a caller can still add volumes, as the first
  // test does with "Other".
  ImageBuilder builder({.object_map_records_per_node = 3});
  VolumeBuilder& volume = builder.volume("Data", kSmallNodes);
  for (size_t i = 0; i < count; ++i) volume.file(fmt::format("/d/{:03}", i), fmt::format("file {}", i));
  return builder;
}

const IntegrityCheck& check_named(const IntegrityReport& report, std::string_view scope) {
  // The result refers into `report`, so the report has to be a named object that outlives it. An
  // absent scope throws, which ends the test at once instead of letting it go on without a check
  // to look at.
  const auto found =
      std::find_if(report.checks.begin(), report.checks.end(), [&](const auto& c) { return c.scope == scope; });
  if (found == report.checks.end()) throw std::runtime_error(fmt::format("no check {}", scope));
  return *found;
}

TEST(Integrity, ACleanContainerPassesEveryCheck) {
  ImageBuilder builder = many_files();
  builder.volume("Other").file("/f", "x");
  const Image image = builder.build();
  const IntegrityReport report = open_container(image.bytes)->verify_integrity();
  ASSERT_EQ(report.checks.size(), 8U);
  for (const IntegrityCheck& check : report.checks) EXPECT_EQ(check.status, "pass") << check.scope;
  EXPECT_TRUE(report.healthy);
  EXPECT_EQ(report.container_uuid, uuid_text(image.layout.uuid));

  const IntegrityCheck& tree = check_named(report, "Volume 'Data' FS B-Tree");
  // The expected count comes from the layout that the builder recorded, not from the reader, so a
  // node that the audit skipped or visited twice would show as a difference.
  EXPECT_EQ(tree.blocks_checked, image.layout.volumes[0].tree.node_count());
  EXPECT_EQ(tree.message, fmt::format("{} filesystem B-tree blocks verified (200 files, 1 dirs)", tree.blocks_checked));
  EXPECT_EQ(check_named(report, "Container Object Map (OMAP)").blocks_checked,
            image.layout.object_map.tree.node_count());
  uint64_t checked = 0;
  for (const IntegrityCheck& check : report.checks) checked += check.blocks_checked;
  EXPECT_EQ(report.total_blocks_checked, checked);
}

TEST(Integrity, DamagedNodesAreCountedAndSampled) {
  Image image = many_files(400).build();
  const std::vector<NodeLayout>& leaves = image.layout.volumes[0].tree.leaves();
  // The loop below indexes the first 30 leaves without a bounds check, so the number is asserted
  // first. It is also why this test asks for 400 files instead of the usual 200.
  ASSERT_GT(leaves.size(), 30U);
  // Only leaves are damaged. Their parents stay sound and still lead to them, so the audit can
  // reach and count each of the 30.
  for (size_t i = 0; i < 30; ++i) image.corrupt(leaves[i].block);
  const IntegrityReport report = open_container(image.bytes)->verify_integrity();
  EXPECT_FALSE(report.healthy);

  const IntegrityCheck& tree = check_named(report, "Volume 'Data' FS B-Tree");
  EXPECT_EQ(tree.status, "fail");
  EXPECT_EQ(tree.blocks_failed, 30U);
  EXPECT_EQ(report.total_blocks_failed, 30U);
  EXPECT_THAT(tree.message,
              testing::StartsWith(fmt::format("OID {}: Fletcher-64 checksum mismatch at block {}: expected 0x",
                                              leaves[0].oid, leaves[0].block)));
  size_t samples = 0;
  // Stepping one past each hit keeps find from returning the same place for ever.
  for (size_t at = 0; (at = tree.message.find("OID ", at)) != std::string::npos; ++at) ++samples;
  // All 30 failures are counted, but the message quotes only 25 nodes, so its length does not grow
  // with the damage.
  EXPECT_EQ(samples, 25U);
}

TEST(Integrity, AVolumeWithoutObjectMapIsOneFailure) {
  Image image = many_files().build();
  // This hits the block of the object map itself, not a node of its tree. Without it no node of
  // the volume can be located, so the audit has nothing further to walk there.
  image.corrupt(image.layout.volumes[0].object_map.block);
  const IntegrityReport report = open_container(image.bytes)->verify_integrity();
  const IntegrityCheck& volume = check_named(report, "Volume #0 (Data)");
  EXPECT_THAT(volume.message, testing::StartsWith(fmt::format("Could not open volume OMAP: Fletcher-64 checksum "
                                                              "mismatch at block {}:",
                                                              image.layout.volumes[0].object_map.block)));
  EXPECT_EQ(std::tie(volume.blocks_checked, volume.blocks_failed), std::tuple(1, 1));
  EXPECT_EQ(report.total_blocks_failed, 1U);
  // The lost volume is reported by one entry in place of the separate entries for its object map
  // and its trees, so the list is shorter than for a sound volume.
  EXPECT_EQ(report.checks.size(), 3U);
}

TEST(LostData, AFileWhoseDataStreamFieldIsLostIsDamagedNotEmpty) {
  ImageBuilder builder;
  VolumeBuilder& v = builder.volume("Data");
  // The three files tell apart a file that lost its data stream field, one that has no data at
  // all, and a sound neighbour that must still be exported.
  v.file("/d/lost", "its data is still there").file("/d/empty", "").file("/d/fine", "fine");
  const uint64_t inode = v.inode_of("/d/lost");
  Image image = builder.build();
  // With nodes of the default size the few records of this volume lie in the first leaf. If the
  // inode's record were elsewhere, value() below would throw instead of patching a wrong place.
  const NodeLayout& leaf = image.layout.volumes[0].tree.leaves().at(0);
  // A record's key is the object id with the record type in its top bits; type 3 is the inode.
  const size_t value = value_offset(image, leaf, inode | uint64_t{3} << kRecordTypeShift).value();
  // The second extended field, after the name, is the data stream: its type becomes one that nothing reads.
  ASSERT_EQ(image.block(leaf.block)[value + 92 + 4 + 4], 8);
  // The offset adds up the 92 fixed bytes of an inode, the 4-byte header of the extended fields,
  // and the 4-byte descriptor of the first field. What remains is the type byte of the second
  // descriptor. The assertion before it proves the sum on the unpatched image.
  image.patch(leaf.block, value + 92 + 4 + 4, 1, 0x7F);
  const Volume volume = must(open_container(image.bytes)->open_volume(0));

  const std::string damage = fmt::format("Invalid APFS structure: Inode {} has extents but no data stream", inode);
  EXPECT_EQ(error_of(volume.read_file("/d/lost")), damage);
  // An empty file has no extents either, so the missing stream field is no damage here. The error
  // must depend on extents that exist without a stream.
  EXPECT_EQ(must(volume.read_file("/d/empty")), Bytes());
  const TempFolder out;
  // Export goes on past the damaged file: it becomes a warning under its relative name, and its
  // neighbours are written.
  EXPECT_THAT(must(volume.export_path("/d", out.path(), {})).warnings, testing::ElementsAre("lost: " + damage));
  EXPECT_EQ(tree_of(out / "d"), (Tree{{"empty", ""}, {"fine", "fine"}}));
}

TEST(KeyOrder, AKeyOutOfPlaceFailsTheNodeInsteadOfHidingItsNeighbours) {
  ImageBuilder builder;
  VolumeBuilder& v = builder.volume("Data", kSmallNodes);
  for (int i = 0; i < 12; ++i) v.file(fmt::format("/d/{:02}", i), "x");
  // The folder's id is taken from the builder, because the records of a directory are keyed by the
  // id of the folder, not by that of the file.
  const uint64_t folder = v.inode_of("/d");
  const Image built = builder.build();

  struct Case {
    // Both cases raise key 1 of a leaf with three keys. Key 1 is still greater than key 0, so the
    // fault shows only when key 2 is compared with it, which is why the expected text names key 2.
    std::string_view what;
    size_t field;  ///< Within the middle key.
    size_t width;
    uint64_t value;
  };
  // The name word follows the 8-byte id and holds the length in its low ten bits and the hash
  // above them. The second case sets the largest hash but keeps length 3, the two digits and their
  // final zero, so the key stays well formed and only its order is wrong.
  for (const auto& [what, field, width, value] : {
           Case{"a later object", 0, 8, (folder + 100) | uint64_t{9} << kRecordTypeShift},
           Case{"a larger name hash", 8, 4, uint32_t{0x3FFFFF} << 10 | 3},
       }) {
    SCOPED_TRACE(what);
    // Each case starts from a fresh copy, so that damage does not add up between cases.
    Image image = built;
    const NodeLayout leaf =
        leaves_holding_only(image, image.layout.volumes[0].tree, folder, RecordType::DirRecord).at(0);
    image.patch(leaf.block, key_offset(image, leaf.block, 1) + field, width, value);
    const auto container = open_container(image.bytes);
    const Volume volume = must(container->open_volume(0));

    // This error gives the block of the node, while the placement error further down gives its
    // object id; the two must not be swapped when the texts are compared.
    const std::string error = fmt::format("B-tree node {}: key 2 is out of order", leaf.block);
    EXPECT_THAT(error_of(volume.list_dir("/d")), testing::HasSubstr(error));
    // Search walks the tree by another path than a listing, and must not return the names it could
    // still reach as if they were all.
    EXPECT_THAT(error_of(volume.search("/", {.query = "0"})), testing::HasSubstr(error));
    const IntegrityReport report = container->verify_integrity();
    const IntegrityCheck& tree = check_named(report, "Volume 'Data' FS B-Tree");
    EXPECT_EQ(tree.status, "fail");
    EXPECT_THAT(tree.message, testing::HasSubstr(error));
  }

  // A leaf's last key that strays past the next leaf's first is in order within its own leaf.
  {
    Image image = built;
    const NodeLayout leaf =
        leaves_holding_only(image, image.layout.volumes[0].tree, folder, RecordType::DirRecord).at(0);
    // Key 2 is the last of its leaf, so no later key in the node contradicts it. Only the parent's
    // key for the next child shows that the leaf now reaches too far, so the walk has to carry
    // that bound down.
    image.patch(leaf.block, key_offset(image, leaf.block, 2), 8, (folder + 100) | uint64_t{9} << kRecordTypeShift);
    const auto container = open_container(image.bytes);
    const std::string error = fmt::format("B-tree node {} ends after its place in its parent", leaf.oid);
    EXPECT_THAT(error_of(must(container->open_volume(0)).list_dir("/d")), testing::HasSubstr(error));
    const IntegrityReport report = container->verify_integrity();
    EXPECT_THAT(check_named(report, "Volume 'Data' FS B-Tree").message, testing::HasSubstr(error));
  }

  // An object map's keys lead to every node of the tree below it.
  Image image = built;
  const NodeLayout& omap_leaf = image.layout.volumes[0].object_map.tree.leaves().at(0);
  // Key 0 has nothing before it to be compared with, so raising its object id above the others
  // makes key 1 the one reported.
  image.patch(omap_leaf.block, key_offset(image, omap_leaf.block, 0, true), 8, kMaxU64 >> 4);
  const auto container = open_container(image.bytes);
  const IntegrityReport report = container->verify_integrity();
  const IntegrityCheck& omap = check_named(report, "Volume 'Data' OMAP");
  EXPECT_EQ(omap.status, "fail");
  EXPECT_THAT(omap.message, testing::HasSubstr(fmt::format("B-tree node {}: key 1 is out of order", omap_leaf.block)));
}

/// Where entry `index` of an index node's value, the child's id, lies in its block.
size_t child_offset(Image& image, uint64_t block, uint32_t index) {
  // A node has a 56-byte header, then a table whose start is given at offset 40. Entries here are
  // 8 bytes, with the value's offset at byte 4, so this works for filesystem trees and not for
  // nodes with fixed-size entries. Values are counted back from the end of the block, or from 40
  // bytes before it in a root. In a 4096-byte node that is not a root, a value offset of 8 gives
  // 4088.
  const std::span<const uint8_t> bytes = image.block(block);
  const size_t toc = 56 + read_u16_le(bytes, 40);
  const size_t values_end = bytes.size() - ((read_u16_le(bytes, 32) & 1) != 0 ? 40 : 0);
  return values_end - read_u16_le(bytes, toc + index * 8 + 4);
}

/// An index node just above the leaves whose first three keys are a folder's records, of one size.
NodeLayout index_of_folder(Image& image, const TreeLayout& tree, uint64_t folder) {
  // Level 0 holds the leaves, so level 1 is the one just above them. Three keys of the same folder
  // give a middle child with neighbours on both sides, and the equal sizes let one key be copied
  // over another without touching the table.
  for (const NodeLayout& index : tree.levels.at(1)) {
    const std::span<uint8_t> block = image.block(index.block);
    // The last argument turns checksum verification off; only the structure matters here.
    const BTreeNode node = must(BTreeNode::parse(Bytes(block.begin(), block.end()), index.block, false));
    bool fits = node.key_count() >= 3;
    for (uint32_t i = 0; i < 3 && fits; ++i) {
      const ByteView key = must(node.entry(i, BtreeInfo{})).key;
      fits = read_u64_le(key, 0) == (folder | uint64_t{9} << kRecordTypeShift) &&
             key.size() == must(node.entry(0, BtreeInfo{})).key.size();
    }
    if (fits) return index;
  }
  // A change in how the builder splits nodes would end the test here instead of letting it damage
  // an unsuitable node.
  throw std::runtime_error("no index node of the folder");
}

// A parent that leads to another valid node of its tree, or whose key for a child changed, hides the child's records;
// every walk down the tree must say so rather than answer without them.
TEST(Descents, EveryPathNamesAChildOutOfItsPlace) {
  ImageBuilder builder;
  VolumeBuilder& v = builder.volume("Data", kSmallNodes);
  for (int i = 0; i < 30; ++i) v.file(fmt::format("/d/{:02}", i), fmt::format("file {}", i));
  const uint64_t folder = v.inode_of("/d");
  // The file added after the snapshot makes the live tree differ from the snapshot's, so the
  // layout holds a tree for each and both can be damaged in turn.
  v.snapshot("s").file("/later", "x");
  const Image built = builder.build();

  struct Case {
    std::string_view what;
    // Damage gets the tree as well as the node, as two cases need another node of the same tree to
    // point at.
    std::function<void(Image&, const TreeLayout&, const NodeLayout& index)> damage;
    std::string_view named;
  };
  const auto copy_key = [](Image& image, const NodeLayout& index, uint32_t from, uint32_t to) {
    // The size is read from the first table entry and used for either key, which holds because
    // index_of_folder accepts only nodes whose first three keys have one size.
    const size_t size = read_u16_le(image.block(index.block), 56 + read_u16_le(image.block(index.block), 40) + 2);
    const size_t source = key_offset(image, index.block, from);
    const size_t target = key_offset(image, index.block, to);
    std::copy_n(image.block(index.block).begin() + static_cast<ptrdiff_t>(source), size,
                image.block(index.block).begin() + static_cast<ptrdiff_t>(target));
    // The copy wrote straight into the block, so the stored checksum no longer matches. Without
    // this step the node would be refused for its checksum, and the misplaced child would not be
    // tested.
    image.repair_checksum(index.block);
  };
  const std::vector<Case> cases = {
      // A later one: an earlier node, met again, is a cycle to the audit.
      {"a child that is a node of another level",
       [](Image& image, const TreeLayout& tree, const NodeLayout& index) {
         // If the chosen node were the last of its level, it would become its own child, which is
         // a cycle and a different error. A fatal assertion in a lambda leaves only the lambda.
         ASSERT_NE(tree.levels[1].back().oid, index.oid);
         image.patch(index.block, child_offset(image, index.block, 1), 8, tree.levels[1].back().oid);
       },
       "lies at level 1, not one below its parent at level 1"},
      {"a child that is another leaf",
       [](Image& image, const TreeLayout& tree, const NodeLayout& index) {
         // The wrong leaf is valid in itself and at the right level, so only its keys give it
         // away. The expected text is the part that the two placement errors share, so either of
         // them will do.
         image.patch(index.block, child_offset(image, index.block, 1), 8, tree.leaves().back().oid);
       },
       "its place in its parent"},
      {"a key raised to the next one",
       [&](Image& image, const TreeLayout&, const NodeLayout& index) { copy_key(image, index, 2, 1); },
       "begins before its place in its parent"},
      {"a key lowered to the one before",
       [&](Image& image, const TreeLayout&, const NodeLayout& index) { copy_key(image, index, 0, 1); },
       "ends after its place in its parent"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    for (const bool in_snapshot : {false, true}) {
      SCOPED_TRACE(in_snapshot ? "in the snapshot" : "live");
      Image image = built;
      const VolumeLayout& layout = image.layout.volumes[0];
      const TreeLayout& tree = in_snapshot ? layout.snapshots.at(0).tree : layout.tree;
      // The layout is only read, to find blocks; what is damaged are the bytes of this copy of the
      // image.
      one.damage(image, tree, index_of_folder(image, tree, folder));
      const auto container = open_container(image.bytes);
      Volume live = must(container->open_volume(0));
      // `live` is not const so that it can be moved from when the live volume itself is under
      // test.
      const Volume volume = in_snapshot ? must(live.open_snapshot("s")) : std::move(live);

      // Each lookup finds its file, or names the damage: a miss would say that the file is not there.
      size_t failed_lookups = 0;
      for (int i = 0; i < 30; ++i) {
        const auto read = volume.read_file(fmt::format("/d/{:02}", i));
        if (read) {
          EXPECT_EQ(text_of(*read), fmt::format("file {}", i));
        } else {
          ++failed_lookups;
          EXPECT_THAT(read.error().message(), testing::HasSubstr(one.named)) << "lookup of " << i;
        }
      }
      // Some lookups may pass beside the damage and succeed. At least one must meet it, or the
      // loop above would have proved nothing about errors.
      EXPECT_GT(failed_lookups, 0U);
      EXPECT_THAT(error_of(volume.list_dir("/d")), testing::HasSubstr(one.named)) << "listing";
      EXPECT_THAT(error_of(volume.search("/", {})), testing::HasSubstr(one.named)) << "search";
      EXPECT_THAT(error_of(volume.analyze_space("/d")), testing::HasSubstr(one.named)) << "space";
      const IntegrityReport report = container->verify_integrity();
      const IntegrityCheck& check =
          check_named(report, in_snapshot ? "Volume 'Data' Snapshot 's' FS B-Tree" : "Volume 'Data' FS B-Tree");
      EXPECT_THAT(check.message, testing::HasSubstr(one.named)) << "audit";
    }
  }
}

TEST(InodePass, ShowsEveryInodeThatItsOwnLookupFindsAndNothingUntrue) {
  const Image built = many_files(60).build();
  const Volume clean = must(open_container(built.bytes)->open_volume(0));
  // The folder's inodes, a hard link's second name, ids of no inode, and some of another folder.
  std::vector<uint64_t> ids = {0, 1, 2, must(clean.resolve_path("/d")).inode.oid, 77777, kObjectIdMask};
  for (const DirRecord& record : must(clean.dir_records(ids[3]))) ids.push_back(record.file_id);
  // The last id pushed is a file's, so this repeats that file. The pass has to show an inode once
  // for each place in the list that asks for it.
  ids.push_back(ids.back());
  // The pass is given its ids in ascending order, the order in which their records lie in the
  // tree, with equal ids side by side.
  std::sort(ids.begin(), ids.end());

  // What each id's inode says, as "index:oid:size", in the order shown.
  using Shown = std::vector<std::string>;
  const auto text = [](size_t index, const InodeRecord& inode) {
    return fmt::format("{}:{}:{}", index, inode.oid, inode.base_size());
  };
  const auto shown_by = [&](const Volume& volume) {
    Shown shown;
    // The index in the text tells two requests for the same id apart; without it a pass that
    // dropped a duplicate could look complete in the subset checks below.
    volume.read_inodes(ids, [&](size_t index, const InodeRecord& inode) { shown.push_back(text(index, inode)); });
    return shown;
  };
  const auto found_one_by_one = [&](const Volume& volume) {
    Shown found;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (const auto inode = volume.read_inode(ids[i])) found.push_back(text(i, *inode));
    }
    return found;
  };
  const Shown all = shown_by(clean);
  // On a sound image the pass and the single lookups must agree in content and in order.
  EXPECT_EQ(all, found_one_by_one(clean));
  EXPECT_EQ(all.size(), 63U);  // The root, /d and its 60 files, one of them twice.

  // Every node in turn fails its checksum, or holds a last key that strays into the next node's place. A lookup that
  // passes through the neighbour of the damaged node can fail where the pass does not; the pass shows no less.
  const TreeLayout& tree = built.layout.volumes[0].tree;
  size_t cases = 0;
  size_t with_losses = 0;
  // Index nodes and the root are damaged as well as leaves, each in two ways, so losses range from
  // a few records to a whole subtree.
  for (const auto& level : tree.levels) {
    for (const NodeLayout& node : level) {
      for (const bool strays : {false, true}) {
        Image image = built;
        if (strays) {
          const std::span<uint8_t> block = image.block(node.block);
          const uint32_t keys =
              must(BTreeNode::parse(Bytes(block.begin(), block.end()), node.block, false)).key_count();
          // The new key is one below kObjectIdMask, which is itself among the ids asked for, so
          // the stray key is very high without being a key that the pass looks for.
          image.patch(node.block, key_offset(image, node.block, keys - 1), 8, kObjectIdMask - 1);
        } else {
          image.corrupt(node.block);
        }
        const auto volume = open_container(image.bytes)->open_volume(0);
        // Damage to some nodes may keep the volume from opening at all. There is then nothing to
        // compare, and the case is not counted.
        if (!volume) continue;
        SCOPED_TRACE(fmt::format("node {}{}", node.block, strays ? ", a key astray" : ""));
        const Shown shown = shown_by(*volume);
        // The pass is bounded from both sides: it shows at least what single lookups find, and
        // below, nothing that the sound image did not show. Demanding equality would be wrong, for
        // the reason given above the loops.
        for (const std::string& found : found_one_by_one(*volume)) {
          EXPECT_TRUE(std::find(shown.begin(), shown.end(), found) != shown.end()) << found;
        }
        for (const std::string& one : shown) {
          EXPECT_TRUE(std::find(all.begin(), all.end(), one) != all.end()) << one;
        }
        with_losses += shown.size() < all.size() ? 1 : 0;
        ++cases;
      }
    }
  }
  // Each node gives at most two cases, so this demands that more than half of them opened and were
  // compared.
  EXPECT_GT(cases, tree.node_count());
  // In most cases something must be missing, or the damage would not have reached the inodes and
  // the subset checks would pass trivially.
  EXPECT_GT(with_losses, cases / 2);
}

/// Runs `work` and fails the test when it takes longer than a healthy image of this size could.
template <class Work>
void ends_soon(Work work) {
  // The time is read after the work returns, so the limit catches walks that take too long. The
  // steady clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  work();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Cycles, TreesThatPointBackEndInAnError) {
  for (const bool at_root : {true, false}) {
    Image image = many_files(1000).build();
    const TreeLayout& tree = image.layout.volumes[0].tree;
    // With only three levels, levels[2][0] would be the root and both rounds of the loop would
    // test the same cycle.
    ASSERT_GE(tree.levels.size(), 4U);
    // Every child of an index node leads back up: to the root, or to the node's own parent.
    image.point_children_at(tree.levels[1][0], at_root ? tree.root() : tree.levels[2][0]);
    const auto container = open_container(image.bytes);
    const Volume volume = must(container->open_volume(0));
    ends_soon([&] {
      // A listing has no partial result to give here: the walk cannot get past the cycle, so it
      // has to return an error.
      EXPECT_FALSE(volume.list_dir("/d"));
      const IntegrityReport report = container->verify_integrity();
      const IntegrityCheck& check = check_named(report, "Volume 'Data' FS B-Tree");
      EXPECT_EQ(check.status, "fail");
      EXPECT_THAT(check.message, testing::HasSubstr("B-tree cycle/depth limit at OID"));
    });
  }
}

TEST(Cycles, AnObjectMapThatPointsBackEndsInAnError) {
  Image image = many_files(1000).build();
  const TreeLayout& tree = image.layout.volumes[0].object_map.tree;
  // Three levels are enough here, because the single case points at the root and only needs an
  // index node below it.
  ASSERT_GE(tree.levels.size(), 3U);
  image.point_children_at(tree.levels[1][0], tree.root());
  const auto container = open_container(image.bytes);
  ends_soon([&] {
    const IntegrityReport report = container->verify_integrity();
    const IntegrityCheck& check = check_named(report, "Volume 'Data' OMAP");
    EXPECT_EQ(check.status, "fail");
    EXPECT_THAT(check.message, testing::HasSubstr("B-tree cycle/depth limit at OID"));
  });
}

TEST(Cycles, FoldersThatHoldTheirAncestorsEndInTime) {
  // Twenty folders deep, each holding the top twice: a walk that trusted the depth limit alone would visit 2^64
  // folders.
  uint64_t top = 0;
  const Volume volume = volume_with([&](VolumeBuilder& v) {
    std::string path = "/top";
    for (int level = 0; level < 20; ++level) {
      path += fmt::format("/{}", level);
      // A forged entry adds a directory record that names /top without changing the inode of /top,
      // which still has its own parent and name. That mismatch is what lets a walk refuse the
      // record.
      v.file(path + "/f", "x").forged_entry(path, "up", "/top").forged_entry(path, "again", "/top");
    }
    // The id exists only once the builder has made /top, so it is taken after the loop and carried
    // out through the captured variable.
    top = v.inode_of("/top");
  });
  // Each record that leads up names an inode whose own parent and name are another entry's.
  const std::string belongs = fmt::format("(inode {}): its inode belongs to another entry", top);
  const auto leading_up = [&](const std::vector<std::string>& warnings) {
    return std::count_if(warnings.begin(), warnings.end(),
                         [&](const std::string& w) { return w.find(belongs) != std::string::npos; });
  };
  const TempFolder out;
  ends_soon([&] {
    // Twenty folders with two such records each give 40 warnings. More would mean that a walk
    // followed one of them, fewer that it dropped one silently.
    EXPECT_EQ(leading_up(must(volume.search("/", {.query = "f"})).warnings), 40);
    const SpaceReport space = must(volume.analyze_space("/"));
    // Each file is counted once, at its own path, although the forged entries offer countless
    // other paths to it.
    EXPECT_EQ(space.total_files, 20U);
    EXPECT_EQ(leading_up(space.warnings), 40);

    const ExportSummary summary = must(volume.export_path("/top", out.path(), {}));
    EXPECT_EQ(summary.files_exported, 20U);
    EXPECT_EQ(leading_up(summary.warnings), 40);
  });
}

TEST(Lies, SizesFromTheDiskAreNotBelievedBlindly) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    // Marked sparse, the size is not refuted by the allocation.
    v.file("/huge", "small").claim_size("/huge", uint64_t{1} << 62).set("/huge", {.sparse = true});
    // The three bytes are real and well packed; only the size that the fork claims is false, so
    // the refusal must come from the claim and not from the data.
    v.compressed_file("/packed", compress(bytes_of("abc"), Compression::kZlibFork));
    v.claim_xattr_size("/packed", "com.apple.ResourceFork", uint64_t{1} << 60);
  });
  EXPECT_THAT(error_of(volume.read_file("/huge")), testing::HasSubstr("exceeds safety cap"));
  // A range needs only the bytes asked for, so the five that exist can be read although the whole
  // file is refused.
  EXPECT_EQ(must(volume.read_file_range("/huge", 0, 5)), bytes_of("small"));
  EXPECT_THAT(error_of(volume.read_file("/packed")), testing::HasSubstr("exceeds the container"));

  const TempFolder out;
  EXPECT_FALSE(volume.export_path("/huge", out.path(), {}));
  // The refusal has to come before the output file is made, so that no empty or partial file stays
  // behind.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

struct StreamDamage {
  // The path must start with "/d/", because expect_refused_alone cuts off three characters to get
  // the name used in export warnings. It must also differ from the paths of the other cases and of
  // the sound files.
  std::string path;
  // This both creates the file and damages it, since all cases of a test are built into one
  // volume.
  std::function<void(VolumeBuilder&)> damage;
  // The text leaves out the common prefix "Invalid APFS structure: ", which is added when it is
  // compared.
  std::string error;  ///< `{}` stands for the stream's id.
};

/// The stream of a file's data, or of its attribute `attribute`.
uint64_t stream_of(const Volume& volume, const std::string& path, std::string_view attribute = {}) {
  const InodeRecord inode = must(volume.resolve_path(path)).inode;
  if (attribute.empty()) return inode.private_id;
  for (const XattrRecord& xattr : must(volume.xattrs(inode.oid))) {
    // An attribute stored inside its record has no stream, and std::get would throw for it.
    if (xattr.name == attribute) return std::get<XattrStream>(xattr.content).stream_oid;
  }
  throw std::invalid_argument("no such attribute");
}

/// Each case damages one file of the folder /d, which also holds sound files of every shape: the damaged file alone is
/// refused, by every reader, with an error that names the stream, and no zeros reach the host.
void expect_refused_alone(const std::vector<StreamDamage>& cases, std::string_view attribute = {}) {
  Bytes holes = Content::noise(5 * 4096 + 100, 7).bytes();
  // Blocks 1 and 2 of the six become zero, bytes 4096 to 12288, which gives the builder a run that
  // it can store as holes or leave out.
  std::fill(holes.begin() + 4096, holes.begin() + 3 * 4096, 0);
  const Tree sound{{"holes", text_of(holes)},
                   {"gaps", text_of(holes)},
                   {"sparse", std::string(3 * 4096, '\0')},
                   {"preallocated", text_of(Content::noise(3, 2).bytes())},
                   {"clone", "cloned"},
                   {"packed", text_of(Content::prose(70'000).bytes())}};
  const Volume volume = volume_with([&](VolumeBuilder& v) {
    v.file("/d/holes", holes, {.extent_blocks = 1, .zero_blocks = ZeroBlocks::kHoles});
    v.file("/d/gaps", holes, {.extent_blocks = 2, .zero_blocks = ZeroBlocks::kGaps, .own_stream_id = true});
    v.sparse_file("/d/sparse", 3 * 4096);
    // Three blocks are allocated but the size is claimed to be 3 bytes. Spare allocation is
    // normal, so the file must read as its first three bytes and raise no error.
    v.file("/d/preallocated", Content::noise(3 * 4096, 2), {.extent_blocks = 1}).claim_size("/d/preallocated", 3);
    v.file("/d/clone", "cloned", {.own_stream_id = true});
    v.compressed_file("/d/packed", Content::prose(70'000), Compression::kZlibFork);
    // The damaged files join the same folder as the sound ones, so an error that spread to a
    // neighbour would show in the comparisons below.
    for (const StreamDamage& each : cases) each.damage(v);
  });

  const TempFolder out;
  const ExportSummary summary = must(volume.export_path("/d", out.path(), {}));
  std::vector<std::string> warnings;
  for (const StreamDamage& each : cases) {
    SCOPED_TRACE(each.path);
    const std::string error =
        "Invalid APFS structure: " + fmt::format(fmt::runtime(each.error), stream_of(volume, each.path, attribute));
    EXPECT_EQ(error_of(volume.read_file(each.path)), error);
    // One byte from the start is refused too, even where the damage lies in a later extent. The
    // stream is checked as a whole before any of it is given out.
    EXPECT_EQ(error_of(volume.read_file_range(each.path, 0, 1)), error);
    if (attribute.empty()) {
      EXPECT_TRUE(must(volume.entry_details(each.path)).extents.empty());
    }
    warnings.push_back(each.path.substr(3) + ": " + error);
  }
  // The order is left open, as the export need not meet the files in the order of the cases.
  EXPECT_THAT(summary.warnings, testing::UnorderedElementsAreArray(warnings));
  // The exact comparison proves two things at once: the sound files arrived complete, and the
  // damaged ones left nothing on the host, not even an empty file.
  EXPECT_EQ(tree_of(out / "d"), sound);
  for (const auto& [name, content] : sound) EXPECT_EQ(text_of(must(volume.read_file("/d/" + name))), content) << name;
}

TEST(StreamDamage, ExtentsThatDoNotAccountForTheWholeStreamAreRefused) {
  const auto scattered = [](VolumeBuilder& v, const std::string& path) -> VolumeBuilder& {
    // Three blocks less five bytes, in extents of one block, give extents at 0, 4096 and 8192 and
    // a stream that spans 12288 bytes.
    return v.file(path, Content::noise(3 * 4096 - 5, 3), {.extent_blocks = 1});
  };
  // 2 to the power of 40 is the 1099511627776 in the first error: a gap is reported up to the next
  // extent that is there. When the middle extent is moved this far, the next one is still at 8192,
  // so the gap is 4096 to 8192.
  const uint64_t far = uint64_t{1} << 40;
  // A forged extent is given by its index, its new start in the stream and its new length. The
  // shortened case, for example, leaves 4096 + 4096 + 2048 = 10240 of the 12288 allocated bytes.
  expect_refused_alone({
      {"/d/moved", [&](VolumeBuilder& v) { v.file("/d/moved", "one block").forge_extent("/d/moved", 0, far, 4096); },
       "Data stream {}: no extent holds bytes 0 to 1099511627776"},
      {"/d/moved_middle",
       [&](auto& v) { scattered(v, "/d/moved_middle").forge_extent("/d/moved_middle", 1, far, 4096); },
       "Data stream {}: no extent holds bytes 4096 to 8192"},
      {"/d/moved_last", [&](auto& v) { scattered(v, "/d/moved_last").forge_extent("/d/moved_last", 2, 12288, 4096); },
       "Data stream {}: no extent holds bytes 8192 to 12288"},
      {"/d/lengthened", [&](auto& v) { scattered(v, "/d/lengthened").forge_extent("/d/lengthened", 2, 8192, 8192); },
       "Data stream {}: the extent at byte 8192 ends at 16384, past the 12288 bytes that the stream spans"},
      {"/d/lengthened_one",
       [&](auto& v) { v.file("/d/lengthened_one", "x").forge_extent("/d/lengthened_one", 0, 0, 1 << 20); },
       "Data stream {}: the extent at byte 0 ends at 1048576, past the 4096 bytes that the stream spans"},
      {"/d/overlapping", [&](auto& v) { scattered(v, "/d/overlapping").forge_extent("/d/overlapping", 1, 2048, 4096); },
       "Data stream {}: the extent at byte 2048 overlaps the one before it"},
      {"/d/shortened", [&](auto& v) { scattered(v, "/d/shortened").forge_extent("/d/shortened", 2, 8192, 2048); },
       "Data stream {} has 12288 bytes allocated, but its extents hold only 10240"},
      // A sparse file may leave its holes out, but not put its data past its end or hold more than it allocated.
      {"/d/sparse_moved",
       [&](auto& v) {
         // The file keeps its one allocated block but claims five, which only the sparse mark
         // permits.
         v.file("/d/sparse_moved", "x")
             .claim_size("/d/sparse_moved", 5 * 4096)
             .set("/d/sparse_moved", {.sparse = true});
         // Five blocks end at 20480, so an extent that starts there lies wholly outside the stream
         // and ends at 24576.
         v.forge_extent("/d/sparse_moved", 0, 5 * 4096, 4096);
       },
       "Data stream {}: the extent at byte 20480 ends at 24576, past the 20480 bytes that the stream spans"},
      {"/d/sparse_lengthened",
       [&](auto& v) {
         v.file("/d/sparse_lengthened", "x").claim_size("/d/sparse_lengthened", 5 * 4096);
         // The extent now ends at 8192, well inside the 20480 bytes claimed, so the span check
         // passes. Only the comparison with the 4096 allocated bytes finds it.
         v.set("/d/sparse_lengthened", {.sparse = true}).forge_extent("/d/sparse_lengthened", 0, 0, 2 * 4096);
       },
       "Data stream {}: its extents hold 8192 bytes of data, more than the 4096 allocated"},
  });
}

TEST(StreamDamage, AttributeAndResourceForkStreamsAreHeldToTheSameRule) {
  const auto forked = [](VolumeBuilder& v, const std::string& path) -> VolumeBuilder& {
    // Noise hardly compresses, so the fork is about as long as the data and takes 25 blocks, the
    // 102400 bytes of the error below.
    return v.compressed_file(path, Content::noise(100'000, 4), Compression::kZlibFork);
  };
  const uint64_t far = uint64_t{1} << 40;
  const std::string fork = "com.apple.ResourceFork";
  expect_refused_alone(
      {
          {"/d/fork_moved",
           [&](auto& v) { forked(v, "/d/fork_moved").forge_xattr_extent("/d/fork_moved", fork, 0, far, 4096); },
           "Data stream {}: no extent holds bytes 0 to 1099511627776"},
          {"/d/fork_lengthened",
           [&](auto& v) {
             forked(v, "/d/fork_lengthened").forge_xattr_extent("/d/fork_lengthened", fork, 0, 0, 1 << 30);
           },
           "Data stream {}: the extent at byte 0 ends at 1073741824, past the 102400 bytes that the stream spans"},
      },
      fork);

  // Reading a file does not touch an ordinary attribute, so this one needs a volume of its own and
  // a direct read of its value.
  const Volume volume = volume_with([&](VolumeBuilder& v) {
    v.file("/f", "holder")
        .stream_xattr("/f", "moved", Content::noise(9000, 5))
        .forge_xattr_extent("/f", "moved", 0, far, 4096);
  });
  const XattrRecord moved = must(volume.xattrs(must(volume.resolve_path("/f")).inode.oid)).at(0);
  EXPECT_EQ(error_of(volume.read_xattr_value(moved)),
            fmt::format("Invalid APFS structure: Data stream {}: no extent holds bytes 0 to 1099511627776",
                        stream_of(volume, "/f", "moved")));
}

TEST(StreamDamage, ASizePastTheAllocationIsDamageUnlessTheFileIsSparse) {
  expect_refused_alone({
      {"/d/grown",
       [](VolumeBuilder& v) { v.file("/d/grown", Content::noise(72, 6)).claim_size("/d/grown", 123'456'861); },
       "Data stream {} is 123456861 bytes long but has only 4096 allocated, and is not marked sparse"},
      {"/d/gaps_unmarked",
       [](VolumeBuilder& v) {
         Bytes gap = Content::noise(3 * 4096, 1).bytes();
         // The middle block of three is zero and is left without allocation, which gives 8192
         // bytes for a stream of 12288. With the sparse mark taken away, the difference is no
         // longer explained.
         std::fill(gap.begin() + 4096, gap.begin() + 2 * 4096, 0);
         v.file("/d/gaps_unmarked", gap, {.zero_blocks = ZeroBlocks::kGaps}).set("/d/gaps_unmarked", {.sparse = false});
       },
       "Data stream {} is 12288 bytes long but has only 8192 allocated, and is not marked sparse"},
      // Without the compressed flag, the uncompressed-size field is all that gives the file a size.
      {"/d/unflagged",
       [](VolumeBuilder& v) {
         v.compressed_file("/d/unflagged", Content::prose(524'288), Compression::kZlibFork)
             .set("/d/unflagged", {.bsd_flags = 0});
       },
       "Data stream {} is 524288 bytes long but has only 0 allocated, and is not marked sparse"},
  });
}

TEST(FailingDisk, OneUnreadableNodeCostsItsRetriesOnce) {
  ImageBuilder builder;
  VolumeBuilder& v = builder.volume("Data");
  // So many files give three levels at the default node size, and put a great many inodes below
  // one index node.
  for (size_t i = 0; i < 12'000; ++i) v.file(fmt::format("/d/{:05}", i), "x");
  Image image = builder.build();
  // An index node: every lookup below it meets it.
  const TreeLayout& tree = image.layout.volumes[0].tree;
  ASSERT_GE(tree.levels.size(), 3U);
  // A node from the middle of its level leaves readable records on both sides of the loss.
  const NodeLayout& bad = tree.levels[1][tree.levels[1].size() / 2];
  const auto disk = memory_source(image.bytes);
  disk->bad_byte = bad.block * image.layout.block_size;
  // At 260 ms for a failure, the 5 seconds of ends_soon allow at most 19 of them. Thousands of
  // lookups pass through this node, so the failure has to be remembered and not met again by each.
  disk->failure_pause = std::chrono::milliseconds(260);  // What the platform's retries wait.
  // The cache sits between the container and the disk, and `disk` is kept outside it so that the
  // fault can be set before the first read.
  const auto container = must(Container::open(std::make_shared<CachedSource>(disk)));
  const Volume volume = must(container->open_volume(0));

  const std::string damage = fmt::format("OID {}: I/O error: Input/output error (5)", bad.oid);
  // Each answers what it could, naming what it could not read, in a list that stays short.
  const auto names_the_losses = [](const std::vector<std::string>& warnings, std::string_view error) {
    // The list keeps kMaxKept warnings and ends with one line that counts the rest, hence the one
    // more.
    ASSERT_EQ(warnings.size(), WalkWarnings::kMaxKept + 1);
    EXPECT_THAT(warnings.front(),
                testing::MatchesRegex(fmt::format("Could not read inode [0-9]+ \\(/d/[0-9]+\\){}", error)));
    EXPECT_THAT(warnings.back(), testing::MatchesRegex("\\.\\.\\. and [0-9]+ more"));
  };
  // Search gives the cause after the path, whereas the space report below gives the path alone.
  // The pattern has to match the whole warning, so the cause is passed in.
  ends_soon([&] { names_the_losses(must(volume.search("/", {.limit = 5000})).warnings, ": I/O error: .*"); });
  ends_soon([&] {
    const IntegrityReport report = container->verify_integrity();
    const IntegrityCheck& check = check_named(report, "Volume 'Data' FS B-Tree");
    EXPECT_EQ(check.status, "fail");
    EXPECT_THAT(check.message, testing::HasSubstr(damage));
  });
  ends_soon([&] { names_the_losses(must(volume.analyze_space("/")).warnings, ""); });
}

}  // namespace
}  // namespace brackwen::test
