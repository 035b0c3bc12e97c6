/*
 * Checks how HostFolder finds entries below an opened root, how name case is judged, and how one
 * folder is told from another. The lookup tests share a fixture that builds a volume with a folder
 * outside it, and run once for each lookup method with the same expectations. Their results pass
 * through outcome(), which turns an entry or an error into a short word or the file's content, so
 * that links, missing names and escapes can be compared in one table. The remaining tests work on
 * plain facts and on folders they make themselves.
 */
#include "brackwen-platform/host_folder.h"

#include <sys/mount.h>
#include <sys/statfs.h>

#include <filesystem>
#include <vector>

#include "brackwen-base/bytes.h"
#include "support/host_files.h"
#include "support/results.h"

namespace brackwen::test {
namespace {

namespace fs = std::filesystem;

// Splits a path into the list of names that find takes. An absolute path would give "/" as its
// first name, so callers pass relative ones.
std::vector<std::string> names_of(std::string_view path) {
  std::vector<std::string> names;
  for (const auto& part : fs::path(path)) names.push_back(part.string());
  return names;
}

// Both ways of looking a path up: the kernel's, and one name at a time where the kernel cannot.
class HostFolderLookup : public testing::TestWithParam<bool> {
 protected:
  HostFolderLookup() {
    write_text(outside / "secret.txt", "SECRET");
    write_text(root / "docs/a.txt", "inside");
    fs::create_directories(root / "docs/deeper");
    // Opened last, since the root must exist by then. The test parameter picks the lookup method.
    folder = std::make_unique<HostFolder>(must(HostFolder::open(root, {.kernel_lookup = GetParam()})));
  }

  // Leaving the root is recognised by cross_device_link; other failures become "error". "free"
  // means the lookup succeeded but nothing has that name, so existence is asked before the kind. A
  // file answers with its content, which shows which file was really reached.
  std::string outcome(std::string_view path, LastLink last) const {
    const auto entry = folder->find(names_of(path), last);
    if (!entry) return entry.error().is(std::errc::cross_device_link) ? "outside" : "error";
    if (!entry->exists()) return "free";
    if (entry->is_folder()) return "folder";
    if (entry->metadata().kind == FileKind::Link) return "link";
    return read_text_of(*entry);
  }

  static std::string read_text_of(const HostEntry& entry) {
    const ReadOnlyFile file = must(entry.open_file());
    return std::string(chars_of(must(file.read_range(0, 100))));
  }

  // The order matters: root and outside are built from base, and folder, declared last, is closed
  // before base is destroyed.
  TempFolder base;
  fs::path root = base / "volume";
  fs::path outside = base / "outside";
  std::unique_ptr<HostFolder> folder;
};

TEST_P(HostFolderLookup, LinksLeadingInsideWorkAndThoseLeadingOutAreRefused) {
  fs::create_symlink("docs/a.txt", root / "relative");
  fs::create_symlink(root / "docs", root / "absolute-inside");
  // This target climbs above the root and comes back in, which is allowed because only the place
  // finally reached counts.
  fs::create_symlink("../volume/docs", root / "out-and-back");
  fs::create_symlink("relative", root / "chain");
  // Resolved from docs: the first ".." is the volume, the second is base, and "outside" lies
  // there.
  fs::create_symlink("../../outside", root / "docs/out");
  fs::create_symlink(outside / "secret.txt", root / "absolute-out");
  fs::create_symlink("nowhere", root / "dangling");
  fs::create_symlink("loop", root / "loop");
  fs::create_symlink("..", root / "up");
  // LastLink concerns the final name only. "docs/out" with Keep is the link itself, but
  // "docs/out/secret.txt" with Keep still passes through that link and is refused. A missing last
  // name is "free", whereas a missing folder before it is an "error".
  const std::vector<std::tuple<std::string, LastLink, std::string>> cases = {
      {"docs/a.txt", LastLink::Follow, "inside"},
      {"relative", LastLink::Follow, "inside"},
      {"relative", LastLink::Keep, "link"},
      {"chain", LastLink::Follow, "inside"},
      {"absolute-inside/a.txt", LastLink::Keep, "inside"},
      {"out-and-back/deeper", LastLink::Follow, "folder"},
      {"docs/new.txt", LastLink::Keep, "free"},
      {"dangling", LastLink::Follow, "free"},
      {"docs/out", LastLink::Follow, "outside"},
      {"docs/out", LastLink::Keep, "link"},
      {"docs/out/secret.txt", LastLink::Keep, "outside"},
      {"docs/out/new.txt", LastLink::Keep, "outside"},
      {"absolute-out", LastLink::Follow, "outside"},
      {"up", LastLink::Follow, "outside"},
      {"up/outside/secret.txt", LastLink::Follow, "outside"},
      {"loop", LastLink::Follow, "error"},
      {"missing/new.txt", LastLink::Keep, "error"},
      {"docs/a.txt/new.txt", LastLink::Keep, "error"},
  };
  for (const auto& [path, last, expected] : cases) EXPECT_EQ(outcome(path, last), expected) << path;
  // None of these can name an entry. The length 3 is given because a string built from the literal
  // alone would stop at the null byte and become plain "a".
  for (const std::string& bad : std::vector<std::string>{"..", ".", "", std::string("a\0b", 3)}) {
    EXPECT_TRUE(folder->find(std::vector{bad}, LastLink::Keep).error().is(std::errc::invalid_argument));
  }
}

// What is found stays what was found: the record, the bytes and the listing come from the entry held open.
TEST_P(HostFolderLookup, AFoundEntryIsHeldWhateverTakesItsNameLater) {
  const HostEntry file = must(folder->find(names_of("docs/a.txt"), LastLink::Follow));
  const HostEntry docs = must(folder->find(names_of("docs"), LastLink::Follow));
  // The name "docs" now leads outside, while the two entries found before must go on referring to
  // the moved folder.
  fs::rename(root / "docs", root / "moved");
  fs::create_symlink(outside, root / "docs");
  EXPECT_EQ(read_text_of(file), "inside");
  // Two names are a.txt and deeper; the outside folder holds just secret.txt.
  EXPECT_EQ(must(must(docs.open_folder()).names()).size(), 2U);
  EXPECT_TRUE(must(folder->holds(must(docs.open_folder()))));
  EXPECT_EQ(outcome("docs/secret.txt", LastLink::Follow), "outside");
}

// Past PATH_MAX the kernel takes no path at all, and the lookup goes on one name at a time.
TEST_P(HostFolderLookup, APathLongerThanTheSystemTakesIsFound) {
  const DeepFolders deep(root, 30, 200);
  deep.write_text("deep.txt", "deepest");
  // Drops the first character so that the path splits into names relative to the root.
  const std::string path = deep.path().substr(1);
  // Linux sets PATH_MAX to 4096, so this length makes sure that the kernel cannot take the path in
  // one call.
  ASSERT_GT(path.size(), 6000U);
  EXPECT_EQ(outcome(path, LastLink::Follow), "folder");
  EXPECT_EQ(outcome(path + "/deep.txt", LastLink::Follow), "deepest");
  EXPECT_EQ(outcome(path + "/new.txt", LastLink::Keep), "free");
  EXPECT_EQ(outcome(path + "/missing/new.txt", LastLink::Keep), "error");
}

INSTANTIATE_TEST_SUITE_P(Kernel, HostFolderLookup, testing::Values(true));
INSTANTIATE_TEST_SUITE_P(NameByName, HostFolderLookup, testing::Values(false));

// The same folder by any path, moved or not; another as soon as its name is made again, even where the system hands the
// same number out again at once, or the same folder through another mount.
// Which file systems fold case. Those that do cannot be mounted everywhere the tests run, so they are told by their
// numbers here, and the folder at hand by what the host says of it.
TEST(NameCase, FoldedOnTheFileSystemsOfOtherSystemsAndInAFolderWithTheFlag) {
  constexpr uint64_t kExt4 = 0xEF53, kTmpfs = 0x01021994, kXfs = 0x58465342, kFat = 0x4d44, kExfat = 0x2011BAB0,
                     kNtfs = 0x5346544e, kNtfs3 = 0x7366746e, kHfsPlus = 0x482b, kFuse = 0x65735546;
  struct Case {
    NameCaseFacts facts;
    NameCase rule;
  };
  // An unknown flag is read by file system: ext4 may fold case, so it counts as Folded, while XFS
  // stays Exact. For FUSE the block device decides, with Folded on one and Exact without.
  const Case cases[] = {
      {{.file_system_type = kExt4, .casefolded = false, .on_block_device = true}, NameCase::Exact},
      {{.file_system_type = kExt4, .casefolded = true, .on_block_device = true}, NameCase::Folded},
      {{.file_system_type = kExt4, .casefolded = std::nullopt, .on_block_device = true}, NameCase::Folded},
      {{.file_system_type = kTmpfs, .casefolded = false}, NameCase::Exact},
      {{.file_system_type = kTmpfs, .casefolded = true}, NameCase::Folded},
      {{.file_system_type = kXfs, .casefolded = std::nullopt, .on_block_device = true}, NameCase::Exact},
      {{.file_system_type = kFat, .casefolded = false, .on_block_device = true}, NameCase::Folded},
      {{.file_system_type = kExfat, .casefolded = std::nullopt, .on_block_device = true}, NameCase::Folded},
      {{.file_system_type = kNtfs, .casefolded = false, .on_block_device = true}, NameCase::Folded},
      {{.file_system_type = kNtfs3, .casefolded = false, .on_block_device = true}, NameCase::Folded},
      {{.file_system_type = kHfsPlus, .casefolded = false, .on_block_device = true}, NameCase::Folded},
      {{.file_system_type = kFuse, .casefolded = false, .on_block_device = true}, NameCase::Folded},
      {{.file_system_type = kFuse, .casefolded = false, .on_block_device = false}, NameCase::Exact},
      {{.file_system_type = kFuse, .casefolded = std::nullopt, .on_block_device = false}, NameCase::Exact},
  };
  for (const Case& c : cases) {
    // The flag prints as 0 or 1, and as 2 when it is unknown.
    EXPECT_EQ(name_case_of(c.facts), c.rule) << std::hex << c.facts.file_system_type << " flag "
                                             << c.facts.casefolded.value_or(2) << " block " << c.facts.on_block_device;
  }

  const TempFolder folder;
  struct statfs file_system {};
  ASSERT_EQ(::statfs(folder.path().c_str(), &file_system), 0);
  // The real folder is checked only when the temporary folder lies on ext4; elsewhere this part is
  // passed over.
  if (static_cast<uint64_t>(file_system.f_type) == kExt4) {
    EXPECT_EQ(must(must(HostFolder::open(folder.path())).name_case()), NameCase::Exact);
  }
}

TEST(FolderIdentity, TellsTheOpenedFolderFromAnyThatTakesItsPathLater) {
  const TempFolder base;
  fs::create_directories(base / "f");
  // The folder is opened just for this call and closed again, so nothing keeps a removed folder's
  // inode number from being reused in the rounds below.
  const auto identity_at = [](const fs::path& path) { return must(HostFolder::open(path)).identity(); };
  const FolderIdentity first = identity_at(base / "f");
  fs::create_directory_symlink(base / "f", base / "alias");
  EXPECT_EQ(identity_at(base / "alias"), first);
  fs::rename(base / "f", base / "g");
  EXPECT_EQ(identity_at(base / "g"), first) << "moved, it is the same folder";

  fs::create_directory(base / "f");
  EXPECT_NE(identity_at(base / "f"), first);
  // Whether a number is reused is up to the file system, so many rounds give it the chance. The
  // identity must differ even when the number does not.
  for (int round = 0; round < 50; ++round) {
    const FolderIdentity before = identity_at(base / "f");
    fs::remove(base / "f");
    fs::create_directory(base / "f");
    EXPECT_NE(identity_at(base / "f"), before) << "made again, round " << round;
  }

  fs::create_directory(base / "bound");
  // Mounting needs privileges; without them the test ends here, with the checks above already
  // made.
  if (::mount((base / "g").c_str(), (base / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) return;
  EXPECT_NE(identity_at(base / "bound"), first);
  // The bind mount shows the same folder, so id agrees; the inequality above must come from
  // another part of the identity.
  EXPECT_EQ(identity_at(base / "bound").id, first.id);
  ::umount2((base / "bound").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace brackwen::test
