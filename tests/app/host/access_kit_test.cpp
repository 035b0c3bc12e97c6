/*
 * Tests two things on real files in a temporary folder: writing the access kit, and finding the
 * distribution folder that supplies its executables. A write takes a destination, a consent and an
 * optional distribution folder, and gives back the written paths in order. Writing over existing
 * files is refused until the caller passes a consent for that same write. The search takes the
 * executable's path as a result, so a test can hand it a failure as well as a path.
 */
#include "app/host/access_kit.h"

#include "support/consent.h"
#include "support/host_files.h"
#include "support/results.h"

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test::must;
using test::read_text;
using test::TempFolder;
using test::write_text;

TEST(AccessKit, WritesItsThreeFilesExactlyAndAgain) {
  const TempFolder folder;
  const fs::path destination = folder / "shared/kit";
  const std::vector<std::string> expected = {(destination / "README-Brackwen.md").string(),
                                             (destination / "Open-APFS-Windows.ps1").string(),
                                             (destination / "open-apfs-linux.sh").string()};
  // The write is kept as a callable because agreed_to takes it whole, to get the consent for this
  // very write.
  const auto write = [&](const ReplaceConsent& consent) {
    return write_portable_access_kit(destination, consent, std::nullopt);
  };
  EXPECT_EQ(must(write({})), expected);
  EXPECT_EQ(fs::status(destination / "open-apfs-linux.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec)
      << "the README tells to run it as it is";

  // The person's own README is theirs until they agree to replace it.
  write_text(destination / "README-Brackwen.md", "changed by the user");
  // All three files are counted though just the README was changed: existence decides, not a
  // difference in content.
  EXPECT_EQ(test::error_of(write({})),
            "3 existing files would be replaced: README-Brackwen.md, Open-APFS-Windows.ps1, open-apfs-linux.sh");
  EXPECT_EQ(read_text(destination / "README-Brackwen.md"), "changed by the user");
  EXPECT_EQ(must(write(test::agreed_to(write))), expected);

  // The sizes in bytes pin each text without repeating it here, so an edit that alters a text's
  // length has to change its number too.
  const std::vector<std::pair<std::string, size_t>> sizes = {
      {"README-Brackwen.md", 805}, {"Open-APFS-Windows.ps1", 1009}, {"open-apfs-linux.sh", 594}};
  for (const auto& [name, size] : sizes) {
    const std::string content = read_text(destination / name);
    EXPECT_EQ(content.size(), size) << name;
    // Exactly one newline ends each file. A carriage return would become part of a line for bash
    // and break the script from its first line.
    EXPECT_TRUE(content.ends_with("\n") && !content.ends_with("\n\n") && content.find('\r') == std::string::npos);
  }
  EXPECT_TRUE(read_text(destination / "open-apfs-linux.sh").starts_with("#!/usr/bin/env bash\nset -euo pipefail\n"));
  EXPECT_EQ(fs::directory_iterator(destination)->path().extension() == ".part", false);
}

TEST(AccessKit, CopiesTheExecutablesThatTheDistributionFolderHolds) {
  const TempFolder folder;
  const fs::path dist = folder / "dist";
  write_text(dist / "linux/brackwen-linux-x86_64", "ELF");
  fs::permissions(dist / "linux/brackwen-linux-x86_64", fs::perms::owner_all);
  fs::create_directories(dist / "windows/Brackwen.exe");  // A folder is no executable.

  const auto written = must(write_portable_access_kit(folder / "kit", {}, dist));
  // The three fixed files plus the Linux executable make four. The folder that is named like the
  // Windows program adds no entry.
  ASSERT_EQ(written.size(), 4U);
  EXPECT_EQ(written[3], (folder / "kit/brackwen-linux-x86_64").string());
  EXPECT_EQ(read_text(folder / "kit/brackwen-linux-x86_64"), "ELF");
  EXPECT_EQ(fs::status(folder / "kit/brackwen-linux-x86_64").permissions(), fs::perms::owner_all)
      << "the script runs it only when it is executable";
}

TEST(AccessKit, AFolderThatCannotBeMadeIsTheHostsError) {
  const TempFolder folder;
  // A plain file stands where the kit's parent folder would have to be, so creating file/kit must
  // fail. The pattern asks only for some text and a number in parentheses, since the system's
  // wording differs between platforms.
  write_text(folder / "file", "");
  EXPECT_THAT(test::error_of(write_portable_access_kit(folder / "file/kit", {}, std::nullopt)),
              testing::MatchesRegex(R"(.+ \([0-9]+\))"));
}

TEST(DistributionFolder, TheVariableFirstThenFiveFoldersUpFromTheExecutable) {
  const TempFolder folder;
  // Counted from the executable, folder f is one up, e two, d three, c four, b five and a six. So
  // a/b is the last place searched and a is already out of reach.
  const fs::path executable = folder / "a/b/c/d/e/f/app";
  write_text(executable, "");
  write_text(folder / "not-a-folder", "");
  const HostResult<HostPath> found_executable = executable;

  EXPECT_EQ(find_dist_dir(std::nullopt, found_executable), std::nullopt);
  fs::create_directories(folder / "a/dist-releases");
  EXPECT_EQ(find_dist_dir(std::nullopt, found_executable), std::nullopt) << "six folders up is too far";
  fs::create_directories(folder / "a/b/dist-releases");
  EXPECT_EQ(find_dist_dir(std::nullopt, found_executable), folder / "a/b/dist-releases");
  fs::create_directories(folder / "a/b/c/d/e/f/dist-releases");
  EXPECT_EQ(find_dist_dir(std::nullopt, found_executable), folder / "a/b/c/d/e/f/dist-releases") << "nearest first";

  // A variable that names a plain file or a missing path is passed over, and the search goes on as
  // if it were not set.
  for (const fs::path& unusable : {folder / "not-a-folder", folder / "missing"}) {
    EXPECT_EQ(find_dist_dir(unusable.string(), found_executable), folder / "a/b/c/d/e/f/dist-releases") << unusable;
  }
  // A usable variable wins over the nearer folder beside the executable, and its folder is
  // returned as it is, without dist-releases added.
  EXPECT_EQ(find_dist_dir((folder / "a").string(), found_executable), folder / "a");
  // Neither source helps here: the byte 0xff is not valid UTF-8 and the executable's path is
  // itself an error. The answer is still an empty value and not a failure.
  EXPECT_EQ(find_dist_dir(std::string("\xff"), fail(HostError(std::errc::no_such_file_or_directory))), std::nullopt);
  EXPECT_EQ(find_dist_dir(std::nullopt, HostResult<HostPath>("/app")), std::nullopt) << "the search stops at the root";
}

}  // namespace
}  // namespace brackwen
