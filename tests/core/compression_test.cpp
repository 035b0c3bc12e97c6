/*
 * Checks the reading of compressed files at three levels: whole files through a volume, the
 * decmpfs attribute with its optional resource fork, and the bare LZVN and LZFSE decoders. The
 * volume tests build an image and compare content, ranges, labels and sizes; the lower tests feed
 * hand-made bytes from tables and compare the output or the exact error text. Much of it concerns
 * the declared size and the safety caps, that is, which layer notices content that is too long and
 * at what point. The tests share no state, just the two small helpers that join bytes.
 */
#include "brackwen-base/encoding.h"
#include "brackwen-core/compression/decmpfs.h"
#include "brackwen-core/compression/lzfse.h"
#include "brackwen-core/compression/lzvn.h"
#include "core/built_images.h"

namespace brackwen::test {
namespace {

// Joins literal bytes and an optional tail, mostly a marker or opcode and the data behind it.
Bytes with(std::initializer_list<uint8_t> head, const Bytes& tail = {}) {
  Bytes bytes(head);
  append(bytes, tail);
  return bytes;
}

// Takes `head` by value and returns it, so the caller's bytes are not changed.
Bytes cat(Bytes head, const Bytes& tail) {
  append(head, tail);
  return head;
}

// One compressed file to build: its type, the chunk forms to use, and the label that a listing
// must show for it.
struct Case {
  Compression type;
  std::vector<ChunkForm> forms;
  const char* label;
};

TEST(CompressedFiles, EveryTypeAndChunkFormReadsBack) {
  // Inline rows name one form each. Fork rows name several, so chunks of different forms lie side
  // by side in one file.
  const Case cases[] = {
      {Compression::kZlibInline, {ChunkForm::kEncoded}, "Zlib (inline)"},
      {Compression::kZlibInline, {ChunkForm::kStored}, "Zlib (inline)"},
      {Compression::kZlibFork, {ChunkForm::kEncoded, ChunkForm::kStored}, "Zlib (ResourceFork)"},
      {Compression::kLzvnInline, {ChunkForm::kEncoded}, "LZVN (inline)"},
      {Compression::kLzvnInline, {ChunkForm::kStored}, "LZVN (inline)"},
      // A stored chunk in the middle of a fork must not be read as the end of a stream.
      {Compression::kLzvnFork, {ChunkForm::kEncoded, ChunkForm::kStored}, "LZVN (ResourceFork)"},
      {Compression::kRawInline, {ChunkForm::kEncoded}, "Raw (inline)"},
      {Compression::kRawInline, {ChunkForm::kStored}, "Raw (inline)"},
      {Compression::kLzfseInline, {ChunkForm::kLzfseMixed}, "LZFSE (inline)"},
      {Compression::kLzfseInline, {ChunkForm::kStored}, "LZFSE (inline)"},
      {Compression::kLzfseFork,
       {ChunkForm::kLzfseRaw, ChunkForm::kLzfseMixed, ChunkForm::kStored, ChunkForm::kEncoded},
       "LZFSE (ResourceFork)"},
  };
  // 328914 bytes, five full chunks of 65536 and a last one of 1234, so a fork has both inner
  // chunks and a short end.
  const Content content = Content::prose(5 * 65536 + 1234);
  const Volume volume = volume_with([&](VolumeBuilder& v) {
    // The number is padded to two digits so that names sort in table order. Unpadded, "10" would
    // sort before "2" and entries[i] would no longer belong to cases[i].
    for (size_t i = 0; i < std::size(cases); ++i)
      v.compressed_file(fmt::format("/{:02}", i), content, cases[i].type, cases[i].forms);
  });
  const Bytes bytes = content.bytes();
  const std::vector<EntryRecord> entries = must(volume.list_dir("/"));
  // Must stop the test on a mismatch, because the loop below indexes `entries` by the table's
  // size.
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Several labels occur twice in the table, so the form's number is added to tell the rows
    // apart.
    SCOPED_TRACE(fmt::format("{} {}", cases[i].label, static_cast<int>(cases[i].forms.front())));
    EXPECT_EQ(must(volume.read_file(entries[i].path)), bytes);
    // The range crosses the first chunk border at 65536: six bytes come from the first chunk and
    // fourteen from the second.
    EXPECT_EQ(must(volume.read_file_range(entries[i].path, 65530, 20)),
              Bytes(bytes.begin() + 65530, bytes.begin() + 65550));
    EXPECT_TRUE(entries[i].is_compressed);
    EXPECT_EQ(entries[i].compression_label, cases[i].label);
    // The size reported is that of the decoded content, not of the stored bytes.
    EXPECT_EQ(entries[i].size_bytes, content.size());
  }
}

TEST(CompressedFiles, HeadersSetLabelAndSize) {
  const Volume volume = volume_with([](VolumeBuilder& v) {
    // The builder takes the header attribute and, where there is one, the resource fork. /odd gets
    // a header of type 5 and nothing else.
    v.compressed_file("/fork", {decmpfs_value(4, 1234), zlib_resource_fork({zlib_encode(Bytes(1234, 'z'))})});
    v.compressed_file("/odd", {decmpfs_value(5, 10)});
    v.compressed_file("/tiny", compress(bytes_of("0123456789"), Compression::kZlibInline));
    v.file("/flagged", "plain bytes").set("/flagged", {.bsd_flags = 0x20});
    v.file("/lost", "data").drop_extents("/lost").set("/lost", {.bsd_flags = 0x20});
  });
  const EntryDetails fork = must(volume.entry_details("/fork"));
  EXPECT_EQ(fork.entry.compression_label, "Zlib (ResourceFork)");
  EXPECT_EQ(fork.entry.size_bytes, 1234U);
  EXPECT_EQ(must(volume.read_file("/fork")), Bytes(1234, 'z'));

  // An unknown type does not spoil the entry: its details still come with a general label, and the
  // error appears when the content is read.
  EXPECT_EQ(must(volume.entry_details("/odd")).entry.compression_label, "APFS Compressed");
  EXPECT_EQ(error_of(volume.read_file("/odd")), "Unsupported APFS compression type: 5");
  // Asks for bytes 8 to 108 of a file of ten, so the range is cut at the end and gives the last
  // two.
  EXPECT_EQ(text_of(must(volume.read_file_range("/tiny", 8, 100))), "89");

  // Flagged as compressed but without a header: the extents hold the data, if there are any.
  EXPECT_EQ(text_of(must(volume.read_file("/flagged"))), "plain bytes");
  // With neither header nor extents there is nothing to read, and the answer must be an error, not
  // an empty file.
  EXPECT_EQ(error_of(volume.read_file("/lost")),
            "Invalid APFS structure: Missing com.apple.decmpfs for compressed file");
}

TEST(Decmpfs, DecodesEachInlineForm) {
  const Bytes abc = bytes_of("abc");
  // A header without payload decodes to nothing even when it declares 99 bytes. For type 3 a first
  // byte ending in the nibble F marks stored data, while a zlib stream's first byte ends in 8. For
  // type 9 the declared size decides about 0xCC: with 3 declared it is a marker and dropped, with
  // 4 it is content. Types 9 and 11 may hold less than declared, and a declared size of exactly
  // 268435456 is still accepted.
  const std::tuple<Bytes, const char*> cases[] = {
      {decmpfs_value(3, 99), ""},
      {decmpfs_value(7, 99), ""},
      {decmpfs_value(9, 99), ""},
      {decmpfs_value(11, 99), ""},
      {decmpfs_value(3, 3, with({0xFF}, abc)), "abc"},
      {decmpfs_value(3, 3, with({0x1F}, abc)), "abc"},
      {decmpfs_value(3, 3, zlib_encode(abc)), "abc"},
      {decmpfs_value(7, 3, with({0x06}, abc)), "abc"},
      {decmpfs_value(9, 3, with({0xCC}, abc)), "abc"},
      {decmpfs_value(9, 4, with({0xCC}, abc)),
       "\xcc"
       "abc"},
      {decmpfs_value(9, 10, abc), "abc"},
      {decmpfs_value(11, 10, with({0xFF}, bytes_of("0123456789"))), "0123456789"},
      {decmpfs_value(9, 268'435'456), ""},
  };
  for (const auto& [value, content] : cases) {
    EXPECT_EQ(text_of(must(decmpfs_decode(value, std::nullopt))), content) << hex_lower(value);
  }
}

TEST(Decmpfs, RefusesWhatItCannotDecode) {
  // Each row gives the attribute, the fork if any, and the full error. The first offset of a
  // chunked fork also tells how long its offset table is, and 6 and 10 are no multiples of a
  // four-byte entry. In the last row the table's entries 8 and 99 describe a chunk that would end
  // at byte 99 of an 8-byte fork. The data offset {0, 0, 2, 0} is big-endian 512, past the 304
  // bytes there.
  const std::tuple<Bytes, std::optional<Bytes>, const char*> cases[] = {
      {bytes_of("fpmc"), std::nullopt, "Invalid APFS structure: Invalid com.apple.decmpfs header"},
      {with({'c', 'm', 'p', 'f'}, Bytes(12)), std::nullopt, "Invalid APFS structure: Invalid com.apple.decmpfs header"},
      {decmpfs_value(9, 268'435'457), std::nullopt,
       "Invalid APFS structure: decmpfs declared size 268435457 exceeds safety cap (268435456 bytes)"},
      {decmpfs_value(5, 1), std::nullopt, "Unsupported APFS compression type: 5"},
      {decmpfs_value(6, 1), std::nullopt, "Unsupported APFS compression type: 6"},
      {decmpfs_value(10, 1), std::nullopt, "Unsupported APFS compression type: 10"},
      {decmpfs_value(4, 1), std::nullopt,
       "Invalid APFS structure: Missing com.apple.ResourceFork for Zlib compressed file"},
      {decmpfs_value(8, 1), std::nullopt,
       "Invalid APFS structure: Missing com.apple.ResourceFork for LZVN compressed file"},
      {decmpfs_value(12, 1), std::nullopt,
       "Invalid APFS structure: Missing com.apple.ResourceFork for LZFSE compressed file"},
      // Content longer than declared, which a cut would deliver short without a word.
      {decmpfs_value(9, 2, bytes_of("abc")), std::nullopt,
       "Invalid APFS structure: The compressed file's content decodes to 3 bytes, but its header declares 2"},
      {decmpfs_value(11, 4, with({0xFF}, bytes_of("0123456789"))), std::nullopt,
       "Invalid APFS structure: LZFSE stored content exceeds the declared size"},
      {decmpfs_value(4, 2), zlib_resource_fork({with({0xFF}, bytes_of("abc"))}),
       "Invalid APFS structure: ResourceFork Zlib exceeded declared output limit"},
      // Content stored behind a marker byte that is a byte longer or shorter than declared.
      {decmpfs_value(3, 2, with({0xFF}, bytes_of("abc"))), std::nullopt,
       "Invalid APFS structure: The compressed file's content is stored as 3 bytes, but its header declares 2"},
      {decmpfs_value(3, 4, with({0x0F}, bytes_of("abc"))), std::nullopt,
       "Invalid APFS structure: The compressed file's content is stored as 3 bytes, but its header declares 4"},
      {decmpfs_value(7, 2, with({0x06}, bytes_of("abc"))), std::nullopt,
       "Invalid APFS structure: The compressed file's content is stored as 3 bytes, but its header declares 2"},
      {decmpfs_value(3, 2, zlib_encode(bytes_of("abc"))), std::nullopt,
       "Invalid APFS structure: decmpfs Zlib stream exceeded declared output limit"},
      {decmpfs_value(4, 5), Bytes(267), "Invalid APFS structure: ResourceFork too short"},
      {decmpfs_value(4, 5), with({0, 0, 2, 0}, Bytes(300)),
       "Invalid APFS structure: ResourceFork data offset out of bounds"},
      {decmpfs_value(4, 2), zlib_resource_fork({zlib_encode(bytes_of("abc"))}),
       "Invalid APFS structure: ResourceFork Zlib exceeded declared output limit"},
      {decmpfs_value(8, 5), with({6, 0, 0, 0}, Bytes(8)),
       "Invalid APFS structure: Invalid chunked ResourceFork offset table"},
      {decmpfs_value(12, 5), with({10, 0, 0, 0}, Bytes(8)),
       "Invalid APFS structure: Invalid chunked ResourceFork offset table"},
      {decmpfs_value(8, 5), with({8, 0, 0, 0, 99, 0, 0, 0}),
       "Invalid APFS structure: Chunked ResourceFork slice out of bounds"},
  };
  for (const auto& [value, fork, error] : cases) {
    // The view points into the table's own bytes, which outlive the call.
    const auto fork_view = fork ? std::optional<ByteView>(*fork) : std::nullopt;
    EXPECT_EQ(error_of(decmpfs_decode(value, fork_view)), error) << hex_lower(value);
  }
  // At 300 bytes the fork is past the length check that refuses 267 above. Its data offset is 0,
  // so the data starts at the first byte and the block count is read from offset 4.
  Bytes too_many_blocks(300);
  poke(too_many_blocks, 0, 4, 0);
  too_many_blocks[3] = 0x00;
  poke(too_many_blocks, 4, 4, 65537);
  EXPECT_EQ(error_of(decmpfs_decode(decmpfs_value(4, 5), too_many_blocks)),
            "Invalid APFS structure: ResourceFork Zlib block count exceeds safety cap");
}

TEST(Decmpfs, ChunksAreDecodedWithinTheDeclaredSize) {
  // Each chunk is limited to what is left of the declared size: one whose last opcode runs past it is damage.
  const Bytes two_literals = with({0xEA}, Bytes(10, 'a'));
  const Bytes fork = chunked_resource_fork({two_literals, two_literals});
  EXPECT_EQ(must(decmpfs_decode(decmpfs_value(8, 20), fork)).size(), 20U);
  // Chunk numbers start at 0. The first chunk leaves 5 of the 15 bytes, and the second gives 10 in
  // one opcode, so the chunk reader refuses it.
  EXPECT_EQ(error_of(decmpfs_decode(decmpfs_value(8, 15), fork)),
            "Invalid APFS structure: Chunked ResourceFork chunk 1 decodes past the declared size of 15 bytes");
  // Here the decoder itself objects. The first literal takes the output to 10, past the limit of
  // 5, and the opcode that follows is then refused.
  EXPECT_EQ(error_of(decmpfs_decode(decmpfs_value(8, 5),
                                    chunked_resource_fork({with({0xEA}, cat(Bytes(10, 'a'), {0xE1, 'b'}))}))),
            "Invalid APFS structure: LZVN output exceeded declared limit");
}

TEST(Lzvn, DecodesOpcodesByTheirBits) {
  // 0x06 ends the stream, so the bytes after it are ignored; 0x0E and 0x16 do nothing. 0x78 0x01
  // 'x' is one literal and a match of 10 at distance 1, which repeats the byte just written: 11 in
  // all. 0x1E then matches 6 more at the same distance, giving 17, and 0xF3 matches 3, giving 14.
  // The last row shows that an opcode may overrun the limit if nothing follows it.
  const std::tuple<Bytes, uint64_t, std::string> cases[] = {
      {{}, 100, ""},
      {{0x06, 'x', 'y'}, 100, ""},
      {{0xE3, 'a', 'b', 'c'}, 100, "abc"},
      {{0x0E, 0x16, 0xE1, 'a'}, 100, "a"},
      {{0x78, 0x01, 'x'}, 100, std::string(11, 'x')},
      {{0x78, 0x01, 'x', 0x1E}, 100, std::string(17, 'x')},
      {{0x78, 0x01, 'x', 0xF3}, 100, std::string(14, 'x')},
      {with({0xEA}, Bytes(10, 'q')), 5, std::string(10, 'q')},
  };
  for (const auto& [input, limit, output] : cases)
    EXPECT_EQ(text_of(must(lzvn_decode(input, limit))), output) << hex_lower(input);
}

TEST(Lzvn, RefusesTruncatedOrHostileStreams) {
  // Most rows stop inside an opcode or its data: 0xE0 0x00 asks for 16 literals and finds 15. 0xF1
  // reuses a distance before one has been set, and 0x00 0x02 reaches back 2 bytes when one has
  // been written. In the last row even an opcode without output is refused, as the literal before
  // it has already passed the limit of 5.
  const std::pair<Bytes, const char*> cases[] = {
      {{0xE3, 'a', 'b'}, "LZVN small literal truncated"},
      {{0xE0}, "LZVN large literal length truncated"},
      {with({0xE0, 0x00}, Bytes(15)), "LZVN large literal data truncated"},
      {{0xF0}, "LZVN large match truncated"},
      {{0xA0, 0x00}, "LZVN medium match truncated"},
      {{0xB8, 0x00, 0x00}, "LZVN medium literal truncated"},
      {{0x46}, "LZVN prev-dist literal truncated"},
      {{0x07, 0x00}, "LZVN large-dist truncated"},
      {{0x47, 0x01, 0x00}, "LZVN large-dist literal truncated"},
      {{0x00}, "LZVN small-dist truncated"},
      {{0x40, 0x01}, "LZVN small-dist literal truncated"},
      {{0xF1}, "LZVN invalid match distance 0 at output offset 0"},
      {{0xE1, 'a', 0x00, 0x02}, "LZVN invalid match distance 2 at output offset 1"},
      {with({0xEA}, cat(Bytes(10, 'q'), {0x0E})), "LZVN output exceeded declared limit"},
  };
  for (const auto& [input, error] : cases) {
    EXPECT_EQ(error_of(lzvn_decode(input, 5)), fmt::format("Invalid APFS structure: {}", error)) << hex_lower(input);
  }
}

TEST(Lzvn, AMatchCannotTakeTheOutputPastTheCap) {
  // One literal, then matches of 271 bytes each: a few bytes of input that would become 256 MiB.
  Bytes bomb = {0xE1, 'x', 0x78, 0x01, 'x'};
  // The count matters: a million matches of 271 bytes make 271000000, just over the cap of
  // 268435456. Below 990537 matches the cap would not be reached.
  for (size_t i = 0; i < 1'000'000; ++i) bomb.insert(bomb.end(), {0xF0, 0xFF});
  // The largest possible limit is passed so that the cap alone can stop the decoding.
  EXPECT_EQ(error_of(lzvn_decode(bomb, kMaxU64)), "Invalid APFS structure: LZVN match exceeds safety output cap");
}

TEST(Lzfse, ReadsStoredRawAndLzvnBlocks) {
  // Empty input, a lone end mark, a cut-off magic and a marker with no data all decode to nothing.
  // Block lengths are little-endian: bvx- has one, for its raw bytes, while bvxn has the decoded
  // size 3 and then the payload size 4. The last two rows pass a size of 0 and still get their
  // content, so that size does not limit blocks.
  const std::tuple<Bytes, uint64_t, std::string> cases[] = {
      {{}, 10, ""},
      {bytes_of("bvx$"), 10, ""},
      {{'b', 'v', 'x'}, 10, ""},
      {{0xFF}, 10, ""},
      {with({0xFF}, bytes_of("0123456789")), 10, "0123456789"},
      {cat(bytes_of("bvx-"), with({3, 0, 0, 0, 'a', 'b', 'c'}, bytes_of("bvx$"))), 0, "abc"},
      {cat(bytes_of("bvxn"), {3, 0, 0, 0, 4, 0, 0, 0, 0xE3, 'x', 'y', 'z'}), 0, "xyz"},
  };
  for (const auto& [input, size, output] : cases)
    EXPECT_EQ(text_of(must(lzfse_decode(input, size))), output) << hex_lower(input);

  // Both bvx2 and an unknown magic are reported as type 11, the inline LZFSE type, since the
  // decoder is not told which type the file has.
  EXPECT_EQ(error_of(lzfse_decode(cat(bytes_of("bvx2"), Bytes(40)), 10)), "Unsupported APFS compression type: 11");
  EXPECT_EQ(error_of(lzfse_decode(bytes_of("bvz-1234"), 10)), "Unsupported APFS compression type: 11");
  // The block declares four bytes and three follow.
  EXPECT_EQ(error_of(lzfse_decode(cat(bytes_of("bvx-"), {4, 0, 0, 0, 'a', 'b', 'c'}), 10)),
            "Invalid APFS structure: Truncated LZFSE bvx- payload");
  // Ends after the first of the two length fields, so the header itself is incomplete.
  EXPECT_EQ(error_of(lzfse_decode(cat(bytes_of("bvxn"), {4, 0, 0, 0}), 10)),
            "Invalid APFS structure: Truncated LZFSE bvxn header");
}

}  // namespace
}  // namespace brackwen::test
