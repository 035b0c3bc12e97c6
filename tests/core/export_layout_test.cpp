// An export keeps what the volume holds beyond the bytes: where a file has holes, and when each entry was changed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brackwen-base/sha256.h"
#include "core/built_images.h"
#include "support/host_files.h"
#include "support/tmpfs_mount.h"

namespace brackwen::test {
namespace {

constexpr uint64_t kBlock = 4096;
constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kTiB = uint64_t{1} << 40;

ExportSummary export_to(const Volume& volume, std::string_view path, const std::filesystem::path& out,
                        const ExportOptions& options = {}) {
  return must(volume.export_path(path, out, options));
}

Bytes read_at(const std::filesystem::path& path, uint64_t offset, size_t length) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Bytes bytes(length);
  EXPECT_EQ(::pread(file, bytes.data(), length, static_cast<off_t>(offset)), static_cast<ssize_t>(length));
  ::close(file);
  return bytes;
}

off_t size_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_size;
}

uint64_t allocated_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return static_cast<uint64_t>(status.st_blocks) * 512;
}

// The file is as large as the volume says, holds the data where the volume does and takes no more room than that.
TEST(Export, HolesStayHolesAndTakeNoRoom) {
  struct Case {
    ZeroBlocks zero_blocks;
    uint64_t size;
    bool ends_in_data;
    bool with_digest;  ///< Then the file is exported alone, else in its folder.
  };
  for (const Case& c : {Case{ZeroBlocks::kHoles, kTiB, true, false}, Case{ZeroBlocks::kGaps, kTiB, false, false},
                        Case{ZeroBlocks::kHoles, 64 * kMiB, false, true},
                        Case{ZeroBlocks::kGaps, 64 * kMiB, true, true}, Case{ZeroBlocks::kHoles, 300000, true, true}}) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << (c.zero_blocks == ZeroBlocks::kHoles ? ", holes" : ", gaps")
                                    << (c.ends_in_data ? ", ends in data" : ", ends in a hole"));
    std::vector<std::pair<uint64_t, Content>> pieces{{0, Content::noise(100000, 1)},
                                                     {c.size / 2 + 7, Content::noise(70000, 2)}};
    if (c.ends_in_data) pieces.emplace_back(c.size - 5000, Content::noise(5000, 3));
    std::vector<std::pair<uint64_t, uint64_t>> expected;
    for (const auto& [offset, piece] : pieces) {
      const uint64_t start = offset / kBlock * kBlock;
      expected.emplace_back(start, std::min(c.size, (offset + piece.size() + kBlock - 1) / kBlock * kBlock) - start);
    }
    const Content content = Content::with_holes(c.size, pieces);
    const Volume volume =
        volume_with([&](VolumeBuilder& v) { v.file("/d/big", content, {.zero_blocks = c.zero_blocks}); });

    const TempFolder out;
    const ExportSummary summary =
        export_to(volume, c.with_digest ? "/d/big" : "/d", out.path(), {.verify_sha256 = c.with_digest});
    const std::filesystem::path file = c.with_digest ? out / "big" : out / "d" / "big";
    EXPECT_EQ(summary.files_exported, 1U);
    EXPECT_EQ(size_of(file), static_cast<off_t>(c.size));
    EXPECT_EQ(data_stretches(file), expected);
    EXPECT_LE(allocated_of(file), 1 * kMiB);
    for (const auto& [offset, piece] : pieces) {
      EXPECT_EQ(read_at(file, offset, piece.size()), piece.bytes()) << "at " << offset;
    }
    EXPECT_EQ(read_at(file, expected[0].second, 3 * kBlock), Bytes(3 * kBlock)) << "a hole reads as zeros";
    // The digest is of the bytes that the file reads as, its holes' zeros included.
    EXPECT_EQ(summary.sha256, c.with_digest ? std::optional(sha256_of_file(file)) : std::nullopt);
  }
}

// The room that a file needs is what its data takes, and a file whose data does not fit is refused before it fills
// the disk.
TEST(Export, TheRoomAFileNeedsIsThatOfItsData) {
  const TempFolder folder;
  const std::filesystem::path small = folder / "small";
  const auto mounted = TmpfsMount::at(small, "size=8m");
  if (!mounted) GTEST_SKIP() << "cannot mount a small file system here";
  const Volume volume = volume_with([](VolumeBuilder& v) {
    v.file("/sparse", Content::with_holes(64 * kGiB, {{kGiB, Content::noise(kMiB)}}),
           {.zero_blocks = ZeroBlocks::kGaps});
    v.file("/full", Content::noise(16 * kMiB));
  });
  EXPECT_EQ(export_to(volume, "/sparse", small).files_exported, 1U);
  EXPECT_EQ(read_at(small / "sparse", kGiB, kMiB), Content::noise(kMiB).bytes());

  EXPECT_THAT(error_of(volume.export_path("/full", small, {})), testing::HasSubstr("No space left"));
  const auto left = std::filesystem::directory_iterator(small);
  EXPECT_EQ(std::distance(std::filesystem::begin(left), std::filesystem::end(left)), 1) << "nothing of it is left";
}

constexpr uint64_t kSecond = 1'000'000'000;

// Files and folders, the exported folder too, keep the modification and access times of the volume or snapshot that
// they come from, to the nanosecond; a folder keeps its own although files arrived in it.
TEST(Export, EntriesKeepTheirTimes) {
  const std::map<std::string, EntryTimes> then{
      {"d", {1'500'000'000 * kSecond + 1, 1'500'000'001 * kSecond + 2}},
      {"d/a.txt", {1'400'000'000 * kSecond + 123'456'789, 1'700'000'000 * kSecond}},
      {"d/sub", {1'300'000'000 * kSecond + 999'999'999, 1'300'000'000 * kSecond}},
      {"d/sub/b", {1'200'000'000 * kSecond + 5, 1'200'000'000 * kSecond + 6}}};
  std::map<std::string, EntryTimes> now = then;
  now["d"] = {1'600'000'000 * kSecond + 7, 1'600'000'000 * kSecond + 8};
  now["d/a.txt"] = {1'650'000'000 * kSecond + 9, 1'650'000'000 * kSecond + 10};

  ImageBuilder builder;
  VolumeBuilder& v = builder.volume("Data");
  v.file("/d/a.txt", "alpha").file("/d/sub/b", Content::noise(3 * kMiB));
  const auto set_all = [&](const std::map<std::string, EntryTimes>& times) {
    for (const auto& [path, time] : times) v.set("/" + path, {.modified = time.modified, .accessed = time.accessed});
  };
  set_all(then);
  v.snapshot("then");
  v.file("/d/a.txt", "beta");
  set_all(now);
  const Volume live = must(open_container(builder)->open_volume(0));
  const Volume snapshot = must(live.open_snapshot("then"));

  for (const auto& [volume, times] : {std::pair{&live, now}, std::pair{&snapshot, then}}) {
    SCOPED_TRACE(volume == &live ? "live" : "snapshot");
    const TempFolder out;
    export_to(*volume, "/d", out.path());
    for (const auto& [path, time] : times) EXPECT_EQ(times_of(out / path), time) << path;
    export_to(*volume, "/d/a.txt", out / "alone");
    EXPECT_EQ(times_of(out / "alone" / "a.txt"), times.at("d/a.txt"));
  }
}

}  // namespace
}  // namespace brackwen::test
