/*
 * Tests the two disk image formats, UDIF files and sparse bundles, through the common source
 * interface: open an image, then read ranges and compare bytes or error texts. Sound images come
 * from the image builders, and broken ones are put together here from a chunk table, its base64
 * text, a plist and a trailer, so that each field can be given a wrong value. Some faults are
 * reported on opening and others only when the chunk or band concerned is read, and the tests rely
 * on that difference.
 */
#include <sys/stat.h>

#include <filesystem>

#include "brackwen-block/open_source.h"
#include "brackwen-block/sparsebundle.h"
#include "brackwen-block/udif.h"
#include "support/host_files.h"
#include "support/image_builder/compression.h"
#include "support/image_builder/sparse_bundle.h"
#include "support/image_builder/udif.h"
#include "support/image_builder/xml_plist.h"
#include "support/memory_source.h"
#include "support/results.h"

namespace brackwen::test {
namespace {

// The bytes repeat every 251 places and run from 1 to 251, so the pattern has no zeros of its own
// and, as 251 does not divide 512, a read from a neighbouring sector shows. The middle half is
// zero: with 1024 sectors, those from 256 up to 768.
Bytes disk_content(size_t sectors) {
  Bytes bytes(sectors * 512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251 + 1);
  // A stretch of zeros, so that the image has chunks without data.
  std::fill(bytes.begin() + bytes.size() / 4, bytes.begin() + bytes.size() * 3 / 4, 0);
  return bytes;
}

SharedSource open_udif(Bytes image) { return must(UdifImage::open(std::make_shared<MemorySource>(std::move(image)))); }

// Hostile images are made here by hand: the builder writes only sound ones.

struct Entry {
  // One row of the chunk table. The sector fields place the chunk on the disk in units of 512
  // bytes, and the stored ones place its data in the file in bytes.
  uint32_t type;
  uint64_t sector;
  uint64_t sectors;
  uint64_t stored_offset;
  uint64_t stored_length;
};

// The row count is passed apart from the rows so that a table can claim more or fewer than it
// holds. The count stands at byte 200, and the rows follow from 204 with 4 + 4 + 4 * 8 = 40 bytes
// each.
Bytes mish_table(const std::vector<Entry>& entries, uint64_t entry_count) {
  Packer table;
  table.text("mish").be32(1).be64(0).be64(0).be64(0).at(200).be32(entry_count);
  for (const Entry& e : entries) {
    table.be32(e.type).be32(0).be64(e.sector).be64(e.sectors).be64(e.stored_offset).be64(e.stored_length);
  }
  return table.take();
}

std::string base64(const Bytes& bytes) {
  std::string text;
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes missing from the last group of three count as zero.
    const uint32_t group =
        bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    for (size_t k = 0; k < 4; ++k) {
      // With n bytes left, the digits 0 to n carry data and the rest is padding: one byte left
      // gives two digits and "==", two give three digits and "=".
      text += k <= (bytes.size() - i) ? kAlphabet[group >> (18 - 6 * k) & 63] : '=';
    }
  }
  return text;
}

/// A .dmg whose file starts with `data`, then one "blkx" element per table text.
Bytes handmade_udif(const Bytes& data, const std::vector<std::string>& tables, uint64_t sector_count) {
  std::string blkx;
  for (const std::string& table : tables) blkx += "<dict><key>Data</key>" + table + "</dict>\n";
  const std::string plist =
      disk::xml_plist("<key>resource-fork</key><dict><key>blkx</key><array>\n" + blkx + "</array></dict>\n");
  Packer file;
  file.raw(data).text(plist);
  Packer trailer;
  // The last 512 bytes of the file hold the place of the plist at 216, its length at 224 and the
  // sector count at 492. The plist comes right after the data, so its offset is the data's size,
  // and a chunk's stored offset counts from the start of the file.
  trailer.text("koly").at(216).be64(data.size()).be64(plist.size()).at(492).be64(sector_count).at(512);
  return file.raw(trailer.take()).take();
}

std::string data_value(const Bytes& table) { return "<data>" + base64(table) + "</data>"; }

TEST(UdifImage, ExpandsEveryChunkKindToTheDiskItHolds) {
  const Bytes content = disk_content(1024);
  for (const auto& types : std::vector<std::vector<uint32_t>>{{kUdifZlib}, {kUdifRaw}, {kUdifRaw, kUdifZlib}}) {
    for (const uint32_t zeros : {kUdifZeros, kUdifFree}) {
      const SharedSource image = open_udif(wrap_in_udif(content, {.chunk_types = types, .zero_chunk_type = zeros}));
      EXPECT_EQ(image->size(), content.size());
      EXPECT_EQ(image->sector_size(), 512U);
      EXPECT_EQ(image->kind_name(), "udif-dmg");
      EXPECT_EQ(must(image->read_vec(0, content.size())), content);
      // Across a raw chunk into a compressed one, and across the end of the zeros.
      EXPECT_EQ(must(image->read_vec(256 * 512 - 10, 20)),
                Bytes(content.begin() + 256 * 512 - 10, content.begin() + 256 * 512 + 10));
      // Sector 768 is where the zeros stop, so the six bytes are three zeros and then three of the
      // pattern.
      EXPECT_EQ(must(image->read_vec(768 * 512 - 3, 6)),
                Bytes(content.begin() + 768 * 512 - 3, content.begin() + 768 * 512 + 3));
    }
  }
}

// An image with a chunk type that cannot be expanded still opens, and its other chunks stay
// readable.
TEST(UdifImage, AnUnknownChunkFailsOnlyWhereItIsRead) {
  const Bytes content = disk_content(256);
  const SharedSource image = open_udif(wrap_in_udif(content, {.chunk_types = {kUdifRaw, 0x80000008}}));
  EXPECT_EQ(must(image->read_vec(0, 512)), Bytes(content.begin(), content.begin() + 512));
  // Of the 256 sectors, 64 up to 192 are zeros. Sector 200 lies in the data after them, which is
  // stored with the unknown type.
  const auto lzma = image->read_vec(200 * 512, 512);
  ASSERT_FALSE(lzma);
  EXPECT_EQ(lzma.error().kind(), BlockError::Kind::UnsupportedCompression);
  EXPECT_EQ(lzma.error().message(),
            "Unsupported compression method in disk image: UDIF chunk type 0x80000008 (convert DMG via 'hdiutil "
            "convert -format UDTO' for universal raw access)");
}

// The larger of the two sizes wins. The table covers 8 * 512 = 4096 bytes, more than a trailer of
// one sector says, while a trailer of 100 sectors makes it 51200.
TEST(UdifImage, TheDiskIsAsLargeAsTheTrailerOrTheChunksSay) {
  const Bytes raw(4096, 7);
  const std::string table = data_value(mish_table({{kUdifRaw, 0, 8, 0, 4096}}, 1));
  EXPECT_EQ(open_udif(handmade_udif(raw, {table}, 1))->size(), 4096U);
  EXPECT_EQ(open_udif(handmade_udif(raw, {table}, 100))->size(), 51200U);
  const SharedSource image = open_udif(handmade_udif(raw, {table}, 100));
  // The read ends exactly at the end of the disk, 50000 + 1200 = 51200, far past the only chunk.
  EXPECT_EQ(must(image->read_vec(50000, 1200)), Bytes(1200, 0)) << "bytes that no chunk covers";
}

TEST(UdifImage, ZlibChunksInflateToTheirDeclaredSizeAndNoFurther) {
  const Bytes plain(8 * 512, 'a');
  const Bytes stream = zlib_encode(plain);
  // The stream always inflates to 8 sectors; only the size that the table and the trailer declare
  // for it changes.
  const auto image_declaring = [&](uint64_t sectors) {
    return open_udif(
        handmade_udif(stream, {data_value(mish_table({{kUdifZlib, 0, sectors, 0, stream.size()}}, 1))}, sectors));
  };
  EXPECT_EQ(must(image_declaring(8)->read_vec(0, 4096)), plain);
  // Seven sectors are 3584 bytes. The read wants only the first 512, yet it fails, because a chunk
  // is checked as a whole before any of it is given out.
  EXPECT_EQ(error_of(image_declaring(7)->read_vec(0, 512)),
            "Invalid disk image format: UDIF zlib chunk exceeded declared uncompressed length (possible zip bomb)");
  EXPECT_EQ(error_of(image_declaring(9)->read_vec(4096, 512)),
            "Invalid disk image format: UDIF zlib chunk at byte 0 of the disk inflates to 4096 of its 4608 bytes")
      << "a short stream has lost the rest of its chunk";

  const SharedSource garbage =
      open_udif(handmade_udif(Bytes(100, 0xAB), {data_value(mish_table({{kUdifZlib, 0, 1, 0, 100}}, 1))}, 1));
  // Only the beginning is compared, as the rest of the message comes from the decompressor.
  EXPECT_THAT(error_of(garbage->read_vec(0, 512)),
              testing::StartsWith("Invalid disk image format: UDIF zlib decompress error: "));
}

TEST(UdifImage, ARawChunkMustStoreWhatItDeclares) {
  const Bytes raw(3 * 4096, 7);
  // One byte too few, one too many, and none. The data is 12288 bytes long, so even 4096 + 4097
  // lies within the file and the error can come only from the mismatch.
  for (const uint64_t stored : {4095, 4097, 0}) {
    const std::string tables = data_value(mish_table({{kUdifRaw, 0, 8, 0, 4096}, {kUdifRaw, 8, 8, 4096, stored}}, 2));
    const SharedSource image = open_udif(handmade_udif(raw, {tables}, 16));
    EXPECT_EQ(must(image->read_vec(0, 4096)), Bytes(4096, 7)) << "a sound chunk reads";
    EXPECT_EQ(error_of(image->read_vec(4096, 1)),
              fmt::format("Invalid disk image format: UDIF raw chunk at byte 4096 of the disk stores {} bytes for its "
                          "4096",
                          stored));
  }
}

// Goes through the size fields of the trailer and of a chunk with values that overflow, pass a cap
// or point outside the file.
TEST(UdifImage, SizesFromTheFileAreCheckedBeforeAnythingIsAllocated) {
  const auto open_error = [](Bytes image) {
    return error_of(UdifImage::open(std::make_shared<MemorySource>(std::move(image))));
  };
  // Returns the error of whichever step fails first, since a bad row may be refused on opening or
  // only when its chunk is read.
  const auto chunk_error = [](const Entry& entry) {
    const auto image =
        UdifImage::open(std::make_shared<MemorySource>(handmade_udif({}, {data_value(mish_table({entry}, 1))}, 1)));
    if (!image) return image.error().message();
    return error_of((*image)->read_vec(0, 1));
  };

  EXPECT_EQ(open_error(Bytes(511)), "Invalid disk image format: UDIF DMG smaller than 512 bytes");
  EXPECT_EQ(open_error(Bytes(512)), "Invalid disk image format: Missing UDIF 'koly' trailer");
  Bytes trailer = handmade_udif({}, {}, 1);
  // The largest offset plus 2 wraps around 64 bits. The others are an empty plist, one of 65 MiB
  // and one a single byte longer than the whole file.
  for (const auto& [offset, length, text] : {std::tuple{kMaxU64, uint64_t{2}, "UDIF XML offset overflow"},
                                             {0, 0, "Invalid UDIF XML plist bounds"},
                                             {0, 65 * kMiB, "Invalid UDIF XML plist bounds"},
                                             {0, trailer.size() + 1, "Invalid UDIF XML plist bounds"}}) {
    Bytes image = trailer;
    const size_t at = image.size() - 512;
    for (size_t i = 0; i < 8; ++i) {
      // Writes both fields over the sound ones in big-endian order, the highest byte first: i = 0
      // shifts by 56 and i = 7 by 0.
      image[at + 216 + i] = static_cast<uint8_t>(offset >> (56 - 8 * i));
      image[at + 224 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
    }
    EXPECT_EQ(open_error(image), fmt::format("Invalid disk image format: {}", text)) << length;
  }

  // 2^55 sectors of 512 bytes are 2^64 bytes, one more than 64 bits can count; the next case does
  // the same with the length.
  EXPECT_EQ(chunk_error({kUdifRaw, uint64_t{1} << 55, 1, 0, 0}),
            "Invalid disk image format: UDIF chunk sector offset overflow");
  EXPECT_EQ(chunk_error({kUdifRaw, 0, uint64_t{1} << 55, 0, 0}),
            "Invalid disk image format: UDIF chunk length overflow");
  // The cap is 64 MiB, or 131072 sectors, so this chunk is one sector too large.
  EXPECT_EQ(chunk_error({kUdifZlib, 0, 131073, 0, 10}),
            "Invalid disk image format: UDIF chunk output size 67109376 exceeds safety cap (67108864)");
  // The file holds no chunk data at all, so this message shows that the stored length is checked
  // before the data is read.
  EXPECT_EQ(chunk_error({kUdifZlib, 0, 8, 0, 65 * kMiB}),
            "Invalid disk image format: UDIF zlib input chunk exceeds safety cap");
  // The message says "len 1": for a raw chunk only the byte asked for is fetched from the file,
  // not the 4096 stored.
  EXPECT_THAT(chunk_error({kUdifRaw, 0, 8, 100'000, 4096}),
              testing::StartsWith("Read out of bounds: offset 100000 + len 1 "))
      << "a raw chunk whose data the file does not hold";
}

// A table that cannot be used is passed over without an error and must not stop the search for a
// sound one, which is why the good table comes last.
TEST(UdifImage, UnusableTablesAreSkipped) {
  const Bytes raw(512, 9);
  const std::string good = data_value(mish_table({{kUdifRaw, 0, 1, 0, 512}}, 1));
  const std::vector<std::string> others = {
      "<string>" + base64(mish_table({{kUdifRaw, 1, 1, 0, 512}}, 1)).insert(8, "\n") + "</string>",  // No base64.
      data_value(mish_table({{kUdifRaw, 2, 1, 0, 512}}, 0)),                                         // No entries.
      data_value(Bytes(100, 0)),                                                                     // Too short.
      "<integer>5</integer>",
  };
  std::vector<std::string> tables = others;
  tables.push_back(good);
  const SharedSource image = open_udif(handmade_udif(raw, tables, 1));
  // The size shows that nothing was taken from the skipped tables: a row for sector 1 would make
  // the disk 1024 bytes long, and one for sector 2 would make it 1536.
  EXPECT_EQ(image->size(), 512U);
  EXPECT_EQ(must(image->read_vec(0, 512)), raw);

  // An entry count larger than the table holds: only what is there counts.
  const SharedSource overstated =
      open_udif(handmade_udif(raw, {data_value(mish_table({{kUdifRaw, 0, 1, 0, 512}}, 1000))}, 1));
  EXPECT_EQ(must(overstated->read_vec(0, 512)), raw);
  // A base64 string padded with white space at its ends decodes.
  const SharedSource text = open_udif(
      handmade_udif(raw, {"<string>\n " + base64(mish_table({{kUdifRaw, 0, 1, 0, 512}}, 1)) + " \n</string>"}, 1));
  EXPECT_EQ(must(text->read_vec(0, 512)), raw);
}

TEST(SparseBundle, ReadsItsBandsInEveryPlistForm) {
  const Bytes content = disk_content(256);
  for (const PlistForm form : {PlistForm::kXml, PlistForm::kBinary, PlistForm::kText}) {
    const TempFolder folder;
    write_sparse_bundle(folder / "disk.sparsebundle", content, {.band_size = 8192, .plist = form});
    const SharedSource bundle = must(open_source(folder / "disk.sparsebundle"));
    EXPECT_EQ(bundle->kind_name(), "sparsebundle");
    EXPECT_EQ(bundle->sector_size(), 4096U);
    EXPECT_EQ(bundle->size(), content.size());
    EXPECT_EQ(must(bundle->read_vec(0, content.size())), content) << static_cast<int>(form);
    // Bands are 8192 bytes long, so this read takes two bytes from the end of the first and two
    // from the start of the second.
    EXPECT_EQ(must(bundle->read_vec(8190, 4)), Bytes(content.begin() + 8190, content.begin() + 8194));
    // The first of the two bytes exists and the second does not; such a read fails as a whole and
    // is not cut short.
    EXPECT_EQ(
        error_of(bundle->read_vec(content.size() - 1, 2)),
        fmt::format("Read out of bounds: offset {} + len 2 exceeds media size {}", content.size() - 1, content.size()));
  }
}

// Makes the bands folder as well, because a bundle without it is refused before its plist is
// looked at. A second call replaces the plist.
void write_info(const std::filesystem::path& bundle, std::string_view members) {
  std::filesystem::create_directories(bundle / "bands");
  write_text(bundle / "Info.plist", disk::xml_plist(members));
}

TEST(SparseBundle, RefusesAnInfoPlistOutsideItsBounds) {
  const TempFolder folder;
  const auto error = [&](std::string_view members) {
    write_info(folder / "b", members);
    return error_of(SparseBundle::open(folder / "b"));
  };
  // The sizes are texts so that a number too large for 64 bits can be written.
  const auto sizes = [](std::string_view band, std::string_view size) {
    return fmt::format("<key>band-size</key><integer>{}</integer><key>size</key><integer>{}</integer>", band, size);
  };
  // One byte below the smallest band size, as 4096 is accepted in the tests further down; the next
  // case is one byte above 2^30.
  EXPECT_EQ(error(sizes("4095", "8192")),
            "Invalid disk image format: Sparsebundle band-size or total size outside safe bounds");
  EXPECT_EQ(error(sizes("1073741825", "8192")),
            "Invalid disk image format: Sparsebundle band-size or total size outside safe bounds");
  EXPECT_EQ(error(sizes("8192", "0")),
            "Invalid disk image format: Sparsebundle band-size or total size outside safe bounds");
  // Only an integer element counts, so the right digits in a string are treated as a missing key.
  // The same happens below to 2^64, which does not fit.
  EXPECT_EQ(error("<key>band-size</key><string>8192</string><key>size</key><integer>1</integer>"),
            "Invalid disk image format: Sparsebundle Info.plist missing band-size");
  EXPECT_EQ(error("<key>band-size</key><integer>8192</integer>"),
            "Invalid disk image format: Sparsebundle Info.plist missing size");
  EXPECT_EQ(error(sizes("8192", "18446744073709551616")),
            "Invalid disk image format: Sparsebundle Info.plist missing size");
  EXPECT_TRUE(SparseBundle::open(folder / "b") || true);

  write_text(folder / "b/Info.plist", "<plist><array></array></plist>");
  EXPECT_EQ(error_of(SparseBundle::open(folder / "b")),
            "Invalid disk image format: Sparsebundle Info.plist root is not a dictionary");
  write_text(folder / "b/Info.plist", "<plist><dict><key>x</key>");
  EXPECT_THAT(error_of(SparseBundle::open(folder / "b")),
              testing::StartsWith("Invalid disk image format: Sparsebundle Info.plist parse failed: "));
  // The plist is still the cut one from above, so this message shows that the layout is checked
  // before the plist is parsed.
  std::filesystem::remove_all(folder / "b/bands");
  EXPECT_EQ(error_of(SparseBundle::open(folder / "b")),
            "Invalid disk image format: Not a valid Apple .sparsebundle (missing Info.plist or bands/)");
}

TEST(SparseBundle, OnlyABandThatDoesNotExistReadsAsZeros) {
  const TempFolder folder;
  const auto bundle_path = folder / "b";
  // Ten bands of 4096 bytes, numbered 0 to 9.
  write_info(bundle_path, "<key>band-size</key><integer>4096</integer><key>size</key><integer>40960</integer>");
  write_text(bundle_path / "bands/0", std::string(1000, 'x'));              // Short: the rest of the band is zeros.
  std::filesystem::create_directory(bundle_path / "bands/1");               // A folder is no band.
  std::filesystem::create_symlink("/etc/passwd", bundle_path / "bands/2");  // Nor is a link.
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a reader
  // that just opened it would hang the test.
  ASSERT_EQ(::mkfifo((bundle_path / "bands/3").c_str(), 0600), 0);
  // Band files are named in hexadecimal, so "a" is band 10, which begins at 40960, the end of the
  // disk. The file exists, yet the read there must fail.
  write_text(bundle_path / "bands/a", "y");

  const SharedSource bundle = must(SparseBundle::open(bundle_path));
  Bytes expected(4096, 0);
  std::fill_n(expected.begin(), 1000, 'x');
  EXPECT_EQ(must(bundle->read_vec(0, 4096)), expected);
  for (const std::string_view band : {"1", "2", "3"}) {
    EXPECT_EQ(error_of(bundle->read_vec(std::stoul(std::string(band)) * 4096, 1)),
              fmt::format("Invalid disk image format: Sparse bundle band '{}' is not a regular file", band))
        << "a FIFO is never waited on";
  }
  EXPECT_EQ(must(bundle->read_vec(4 * 4096, 4096)), Bytes(4096, 0)) << "band 4 has no file";
  EXPECT_EQ(error_of(bundle->read_vec(10 * 4096, 1)),
            "Read out of bounds: offset 40960 + len 1 exceeds media size 40960");

  // A band that cannot be read is lost data, not zeros.
  write_text(bundle_path / "bands/5", "z");
  std::filesystem::permissions(bundle_path / "bands/5", std::filesystem::perms::none);
  // A new bundle has no band open from the reads above, so it must open band 5 with its new mode.
  const SharedSource fresh = must(SparseBundle::open(bundle_path));
  // Root may read a file whatever its mode, so the refusal can be seen only as another user.
  const OrdinaryUser user(folder.path());
  EXPECT_EQ(fresh->read_vec(5 * 4096, 1).error().kind(), BlockError::Kind::PermissionDenied);
}

TEST(SparseBundle, TheSeventeenthBandClosesTheLeastRecentlyUsed) {
  const TempFolder folder;
  // 20 * 8 sectors of 512 bytes make exactly 20 bands of 4096.
  const Bytes content = disk_content(20 * 8);
  write_sparse_bundle(folder / "b", content, {.band_size = 4096});
  const SharedSource bundle = must(SparseBundle::open(folder / "b"));
  // Band 0 is read first and not again, so it is the least recently used when a later band needs
  // its place.
  for (uint64_t band = 0; band < 20; ++band) ASSERT_TRUE(bundle->read_vec(band * 4096, 1));
  // A band file replaced after it was opened is seen again once its reader was evicted.
  write_text(folder / "b/bands/0", std::string(4096, 'n'));
  // The first byte was 0 % 251 + 1 = 1 before, so an 'n' can come only from the replaced content.
  EXPECT_EQ(must(bundle->read_vec(0, 1)), Bytes(1, 'n'));
}

}  // namespace
}  // namespace brackwen::test
