/*
 * Drives path resolution and the mounted read, write, copy and open calls against a real temporary
 * folder with a second folder beside it, and checks where a path lands or with which text it is
 * refused. A test builds a MountedFolder, lays out files and links on disk, then calls the
 * functions with its source and a volume index. must unwraps an expected success, error_of an
 * expected refusal. Results are compared with the disk as well as with the answer, so a call that
 * replies correctly but touches the wrong entry still fails.
 */
#include <tuple>

#include "app/mounted/host_copies.h"
#include "app/mounted/host_reads.h"
#include "app/mounted/host_writes.h"
#include "app/mounted/open_in_system.h"
#include "app/mounted/path_guard.h"
#include "mounted_folder.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::must;
using test::tree_of;
using test::write_text;

// Stores a call as its verb, a space and the path, so one list shows which action was asked for
// and in what order. The class of the same name in mounted_folder.h keeps bare paths and cannot
// tell opening from revealing.
class RecordingHost final : public HostSystem {
 public:
  DiskScan discover_disks() const override { return {}; }
  TextResult<void> open_entry(const HostPath& path) const override {
    opened.push_back("open " + path.string());
    return {};
  }
  TextResult<void> reveal_entry(const HostPath& path) const override {
    opened.push_back("reveal " + path.string());
    return {};
  }
  std::string eject_advice(std::string_view) const override { return {}; }

  // Mutable because the overrides that fill it are const, and the tests hold the host as a const
  // object.
  mutable std::vector<std::string> opened;
};

TEST(PathGuard, SpellingsOfOnePathLeadToOneEntry) {
  const test::MountedFolder volume;
  write_text(volume / "a/b", "");
  // Pairs a spelling with the volume path it must become. A ".." at the root stays there, so
  // "/../a" gives "/a". The last name may be missing as long as its folder exists, which is why
  // "/a/missing" resolves.
  const std::vector<std::pair<std::string, std::string>> cases = {{"", "/"},
                                                                  {"/", "/"},
                                                                  {"//", "/"},
                                                                  {"/./", "/"},
                                                                  {"a//b/", "/a/b"},
                                                                  {"/a/./b/.", "/a/b"},
                                                                  {"/a/../a/b", "/a/b"},
                                                                  {"/../a", "/a"},
                                                                  {"/a/missing", "/a/missing"}};
  for (const auto& [text, normalised] : cases) {
    const ResolvedPath resolved = must(resolve_mounted_path(*volume.source, 0, text));
    EXPECT_EQ(resolved.volume_path, normalised) << text;
    // The leading "/" is cut off because joining a path with an absolute one would drop
    // volume.root. The root is compared as it is, since joining it with an empty name would add a
    // trailing separator and the paths would differ.
    EXPECT_EQ(resolved.host_path, normalised == "/" ? volume.root : volume.root / normalised.substr(1)) << text;
  }
  // The opened folder answers as one volume with index 0, so 1 is the first index out of range.
  EXPECT_EQ(error_of(resolve_mounted_path(*volume.source, 1, "/")), "Volume index 1 not found");
  EXPECT_EQ(error_of(resolve_mounted_path(*volume.source, 0, "/nowhere/new")), kTargetLeavesVolume)
      << "a new entry needs a folder that exists inside";
}

// Only "/" separates names, and a name keeps its backslashes and white space, however the path is spelt.
TEST(PathGuard, BackslashesAndWhiteSpaceBelongToTheName) {
  const test::MountedFolder volume;
  // A folder whose single name is k, backslash, l stands next to a folder k that holds l. Were the
  // backslash taken as a separator, both spellings would lead to the same place and the deletion
  // below would hit the wrong one.
  write_text(volume / "k\\l/asked.txt", "");
  write_text(volume / "k/l/kept.txt", "");
  write_text(volume / "trail ", "");
  write_text(volume / " lead/x", "");
  const std::pair<std::string, std::string> cases[] = {
      {"/k\\l", "k\\l"},        {"/k\\l/", "k\\l"},       {"//k\\l/./asked.txt", "k\\l/asked.txt"},
      {"/k/l/", "k/l"},         {"/trail ", "trail "},    {"//trail ", "trail "},
      {"/./trail /", "trail "}, {"/ lead//x", " lead/x"}, {"/k\\l/../trail ", "trail "},
  };
  for (const auto& [spelling, relative] : cases)
    EXPECT_EQ(must(resolve_mounted_path(*volume.source, 0, spelling)).host_path, volume / relative) << spelling;
  // Names that differ from those only by white space or a backslash are other, missing, entries.
  for (const std::string other : {"/trail", "/ trail ", "/lead", "/k\\l\\asked.txt"}) {
    // Resolving succeeds because the folder that would hold the name exists; it is the stat that
    // finds nothing. "/k\l\asked.txt" has no separator but the first, so it is one long name in
    // the root.
    EXPECT_EQ(must(resolve_mounted_path(*volume.source, 0, other)).host_path, volume / other.substr(1)) << other;
    EXPECT_FALSE(mounted_stat_entry(*volume.source, 0, other)) << other;
  }

  // Deletes through untidy spellings, with a trailing and a doubled slash, since normalising is
  // where a backslash or a final space could get lost.
  ASSERT_TRUE(mounted_delete_entry(*volume.source, 0, "/k\\l/"));
  ASSERT_TRUE(mounted_delete_entry(*volume.source, 0, "//trail "));
  EXPECT_EQ(tree_of(volume.root),
            (test::Tree{
                {" lead", "<folder>"}, {" lead/x", ""}, {"k", "<folder>"}, {"k/l", "<folder>"}, {"k/l/kept.txt", ""}}));
}

// An entry that exists is judged where it leads; a new name, or a link taken as itself, by the folder that holds it.
TEST(PathGuard, EachRefusalSaysWhichWayThePathLeavesTheVolume) {
  const test::MountedFolder volume;
  write_text(volume.outside / "inner.txt", "");
  // The link lies in the volume but its target is the sibling folder, so each path in the table
  // starts inside and ends outside.
  fs::create_symlink(volume.outside, volume / "away");
  // PathUse::Itself spares just the last component: "/away/inner.txt" is still refused, as "away"
  // is followed on the way. inner.txt exists, which gives the link text; new.txt does not, which
  // gives the target text.
  const std::vector<std::tuple<std::string, PathUse, std::string_view>> cases = {
      {"/away", PathUse::Through, kLinkLeavesVolume},
      {"/away/inner.txt", PathUse::Itself, kLinkLeavesVolume},
      {"/away/new.txt", PathUse::Itself, kTargetLeavesVolume},
      {"/away/new/deeper.txt", PathUse::Itself, kTargetLeavesVolume},
  };
  for (const auto& [path, use, text] : cases) {
    EXPECT_EQ(error_of(resolve_mounted_path(*volume.source, 0, path, use)), text) << path;
  }
  // The link that Through refuses is accepted as Itself, and the result is the link's own host
  // path, not its target.
  EXPECT_EQ(must(resolve_mounted_path(*volume.source, 0, "/away", PathUse::Itself)).host_path, volume / "away");
}

TEST(PathGuard, AMountPointThatIsALinkIsStillTheRoot) {
  const test::MountedFolder volume;
  write_text(volume / "a.txt", "");
  // The alias is created beside the volume folder, not in it, so the listing below holds a.txt
  // alone.
  fs::create_symlink(volume.root, volume.folder / "alias");
  const auto source = must(open_mounted_source((volume.folder / "alias").string()));
  EXPECT_EQ(must(mounted_stat_entry(*source, 0, "/")).entry.kind, EntryKind::Directory);
  EXPECT_EQ(must(mounted_list_dir(*source, 0, "/")).size(), 1U);
  // The root must keep its protection when the opened path is a link, or deleting "/" could be
  // taken for deleting an ordinary link.
  EXPECT_EQ(error_of(mounted_delete_entry(*source, 0, "/")), "Güvenlik kalkanı: Birim kökü silinemez.");
  EXPECT_TRUE(mounted_delete_entry(*source, 0, "/a.txt"));
}

TEST(PathGuard, NamesThatAreNoUtf8LeadBackToTheirEntryAlone) {
  const test::MountedFolder volume;
  // The bytes 0xff and 0xfe never occur in UTF-8, so such names are spelt with a replacement
  // character. "one" has a single match on disk, while both "two" names come out with the same
  // spelling.
  write_text(volume / "one\xff", "mine");
  write_text(volume / "two\xfe", "");
  write_text(volume / "two\xff", "");
  const std::string one = "/one" + std::string(kReplacementCharacter);
  EXPECT_EQ(must(resolve_mounted_path(*volume.source, 0, one)).host_path, volume / "one\xff");
  // With two candidates the call must not pick one: it answers that the entry is not on disk, and
  // both files stay.
  EXPECT_EQ(error_of(mounted_delete_entry(*volume.source, 0, "/two" + std::string(kReplacementCharacter))),
            kEntryNotOnDisk);
  EXPECT_TRUE(fs::exists(volume / "two\xfe") && fs::exists(volume / "two\xff"));
  ASSERT_TRUE(mounted_delete_entry(*volume.source, 0, one));
  EXPECT_FALSE(fs::exists(volume / "one\xff"));
}

// Every command, with links to a file and to a folder outside the volume as the last component and as an inner one.
// Nothing outside changes, and no answer shows what is there.
TEST(PathGuard, NoCommandReachesOutsideThroughALink) {
  const test::MountedFolder volume;
  write_text(volume.outside / "secret.txt", "SECRET");
  write_text(volume.outside / "dir/inner.txt", "INNER");
  fs::create_directories(volume / "inside");
  fs::create_symlink(volume.outside / "secret.txt", volume / "file-link");
  fs::create_symlink(volume.outside / "dir", volume / "dir-link");
  // A relative target is read from the folder that holds the link: from volume/inside, "../.." is
  // the temporary folder, so this leads to outside/dir.
  fs::create_symlink("../../outside/dir", volume / "inside/relative-link");
  const test::Tree outside_before = tree_of(volume.outside);
  const MountedSource& source = *volume.source;
  const RecordingHost host;
  const test::TempFolder exported;

  // Either text will do here, because which one applies depends on whether the entry exists at the
  // far end. The exact pairing is checked in EachRefusalSaysWhichWayThePathLeavesTheVolume.
  const auto refused = [](const auto& result) {
    const std::string text = error_of(result);
    return text == kLinkLeavesVolume || text == kTargetLeavesVolume;
  };
  for (const std::string link : {"/dir-link", "/inside/relative-link"}) {
    const std::string inner = link + "/inner.txt";
    EXPECT_TRUE(refused(mounted_list_dir(source, 0, link))) << link;
    EXPECT_TRUE(refused(mounted_list_dir(source, 0, inner))) << link;
    EXPECT_TRUE(refused(mounted_stat_entry(source, 0, inner))) << link;
    EXPECT_TRUE(refused(mounted_search(source, 0, link, {}))) << link;
    EXPECT_TRUE(refused(mounted_analyze_space(source, 0, link))) << link;
    EXPECT_TRUE(refused(mounted_preview_read(source, 0, inner, 0, [](auto) { return 100; }))) << link;
    EXPECT_TRUE(refused(mounted_create_folder(source, 0, link, "new"))) << link;
    EXPECT_TRUE(refused(mounted_delete_entry(source, 0, inner))) << link;
    EXPECT_TRUE(refused(mounted_rename_entry(source, 0, inner, "renamed.txt"))) << link;
    EXPECT_TRUE(refused(mounted_save_text_file(source, 0, inner, "overwritten"))) << link;
    EXPECT_TRUE(refused(mounted_save_text_file(source, 0, link + "/new.txt", "planted"))) << link;
    EXPECT_TRUE(refused(mounted_import_files(source, 0, link, {volume.folder / "outside/secret.txt"}))) << link;
    // Puts the link on the source side first, then on the destination side. For the relative link
    // the destination also lies below the source "/inside", and the answer must still be one of
    // the two link refusals.
    for (const char* mode : {"copy", "move", "duplicate"}) {
      EXPECT_TRUE(refused(mounted_transfer_entries(source, 0, {inner}, "/inside", mode))) << link << mode;
      EXPECT_TRUE(refused(mounted_transfer_entries(source, 0, {"/inside"}, link, mode))) << link << mode;
    }
    EXPECT_TRUE(refused(mounted_export_path(source, 0, link, exported.path(), false))) << link;
    EXPECT_TRUE(refused(mounted_export_path(source, 0, inner, exported.path(), false))) << link;
    EXPECT_TRUE(refused(open_mounted_entry_in_os(source, 0, inner, false, host))) << link;
  }
  // "move" is left out because a link may be moved as itself, as shown further down.
  for (const char* mode : {"copy", "duplicate"}) {
    EXPECT_TRUE(refused(mounted_transfer_entries(source, 0, {"/file-link"}, "/inside", mode))) << mode;
  }
  EXPECT_TRUE(refused(mounted_export_path(source, 0, "/file-link", exported.path(), true)));
  EXPECT_TRUE(refused(open_mounted_entry_in_os(source, 0, "/file-link", true, host)));
  // A refusal has to come before the host is asked, so nothing may have been recorded.
  EXPECT_TRUE(host.opened.empty());

  // Described, the links show themselves alone.
  const MountedPreview preview = must(mounted_preview_read(source, 0, "/file-link", 0, [](auto) { return 100; }));
  EXPECT_TRUE(preview.bytes.empty());
  EXPECT_EQ(must(mounted_stat_entry(source, 0, "/dir-link")).entry.kind, EntryKind::Symlink);
  const auto found = must(mounted_search(source, 0, "/", {}));
  // The four are file-link, dir-link, inside and inside/relative-link. Entering a link would add
  // inner.txt to them.
  EXPECT_EQ(found.entries.size(), 4U) << "the walk never enters a link";
  EXPECT_EQ(must(mounted_analyze_space(source, 0, "/")).total_files, 0U);
  EXPECT_TRUE(fs::is_empty(exported.path()));

  // The links themselves may be saved over, moved, renamed and deleted; what they led to stays.
  EXPECT_TRUE(mounted_save_text_file(source, 0, "/file-link", "mine"));
  EXPECT_EQ(test::read_text(volume / "file-link"), "mine");
  // Saving replaces the link with a regular file instead of writing through it, so secret.txt
  // keeps its content.
  EXPECT_FALSE(fs::is_symlink(volume / "file-link"));
  EXPECT_EQ(must(mounted_transfer_entries(source, 0, {"/inside/relative-link"}, "/", "move")).count, 1U);
  // is_symlink looks at the link and not at its target, which matters because a relative target
  // read from another folder can lead elsewhere.
  EXPECT_TRUE(fs::is_symlink(volume / "relative-link"));
  EXPECT_TRUE(mounted_rename_entry(source, 0, "/dir-link", "renamed-link"));
  EXPECT_TRUE(mounted_delete_entry(source, 0, "/renamed-link"));
  EXPECT_EQ(tree_of(volume.outside), outside_before);
}

TEST(OpenInSystem, OpensOrRevealsTheEntryByItsCanonicalPath) {
  const test::MountedFolder volume;
  write_text(volume / "a b/report.pdf", "");
  // This link stays inside the volume, so it is followed rather than refused.
  fs::create_symlink("a b", volume / "alias");
  const RecordingHost host;
  EXPECT_TRUE(open_mounted_entry_in_os(*volume.source, 0, "/alias/report.pdf", false, host));
  EXPECT_TRUE(open_mounted_entry_in_os(*volume.source, 0, "/a b/report.pdf", true, host));
  // Canonical form resolves the alias and also any link in the path of the temporary folder, so
  // the comparison holds wherever that folder lies.
  const std::string canonical = fs::canonical(volume / "a b/report.pdf").string();
  EXPECT_EQ(host.opened, (std::vector<std::string>{"open " + canonical, "reveal " + canonical}));
  for (const bool reveal : {false, true}) {
    EXPECT_EQ(error_of(open_mounted_entry_in_os(*volume.source, 0, "/a b/missing", reveal, host)), kEntryNotOnDisk);
  }
  // Still two: the requests for the missing entry failed without reaching the host.
  EXPECT_EQ(host.opened.size(), 2U);
}

}  // namespace
}  // namespace brackwen
