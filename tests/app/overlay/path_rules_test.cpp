/*
 * Checks the pure string rules for overlay paths: the label made from an identifier, the mapping
 * of a volume path to a host path, and the parent, join, name and containment helpers. A common
 * thread is that "/" alone separates components, while a backslash belongs to the name.
 */
#include "app/overlay/path_rules.h"

#include "support/results.h"

namespace brackwen::test {
namespace {

TEST(StagingLabel, KeepsFortyAsciiLettersAndDigits) {
  EXPECT_EQ(staging_label("1A2B3C4D-0000-11AA-AA11-00306543ECAC"), "1A2B3C4D_0000_11AA_AA11_00306543ECAC");
  EXPECT_EQ(staging_label(std::string(50, 'x')), std::string(40, 'x'));
  // Characters, not bytes: each non-ASCII letter is one "_".
  EXPECT_EQ(staging_label("caf\u00e9/\u00e9t\u00e9"), "caf___t_");
  // The 39 letters leave room for one more character, so the second é is cut off.
  EXPECT_EQ(staging_label(std::string(39, 'a') + "\u00e9\u00e9"), std::string(39, 'a') + "_");
}

TEST(StagedHostPath, StaysInsideTheStagingFolder) {
  const HostPath staging = "/stage";
  EXPECT_EQ(must(staged_host_path(staging, "//a/./b//c.txt")), HostPath("/stage/a/b/c.txt"));
  EXPECT_EQ(must(staged_host_path(staging, "/a:b/c ")), HostPath("/stage/a:b/c "));
  // "..\x" and " .. " are ordinary components here, since just an exact ".." counts as going up.
  EXPECT_EQ(must(staged_host_path(staging, "/k\\l/..\\x/ .. ")), HostPath("/stage/k\\l/..\\x/ .. "));
  for (const char* root : {"/", "", "//", "/./"})
    EXPECT_EQ(error_of(staged_host_path(staging, root)), "Invalid overlay target path") << root;
  // Refused even where the result would stay inside, as /a/../b would.
  for (const char* unsafe : {"/a/../b", "a/../../etc", "/x/y/.."})
    EXPECT_EQ(error_of(staged_host_path(staging, unsafe)), fmt::format("Unsafe overlay path: {}", unsafe)) << unsafe;
}

TEST(VolumePathRules, ParentAndJoin) {
  // The root is its own parent, and "\x\y" is a single name directly below it.
  const std::pair<const char*, const char*> parents[] = {{"/a", "/"},        {"/", "/"},      {"a/b/", "/a"},
                                                         {"/x/y/z", "/x/y"}, {"\\x\\y", "/"}, {"/a b /c ", "/a b "}};
  for (const auto& [path, parent] : parents) EXPECT_EQ(parent_volume_path(path), parent) << path;

  EXPECT_EQ(join_volume_path("/", "x"), "/x");
  EXPECT_EQ(join_volume_path("a//b/", "x"), "/a/b/x");
  EXPECT_EQ(join_volume_path("a\\b", "x"), "/a\\b/x");
  EXPECT_EQ(join_volume_path("/a", " x "), "/a/ x ");
}

TEST(VolumePathRules, EntryNames) {
  for (const char* name : {"a:b", " x ", "r\u00e9sum\u00e9", "...", "back\\slash"})
    EXPECT_TRUE(validate_entry_name(name)) << name;
  // " .. " is refused although " x " is accepted. The explicit length 3 keeps the embedded null,
  // at which the string would otherwise end.
  const std::string refused[] = {"", "   ", ".", " .. ", "a/b", std::string("a\0b", 3)};
  for (const std::string& name : refused)
    EXPECT_EQ(error_of(validate_entry_name(name)), fmt::format("Geçersiz dosya/klasör adı: '{}'", name)) << name;
}

TEST(VolumePathRules, AtOrBelowComparesWholeComponents) {
  EXPECT_TRUE(is_at_or_below("/a", "/a"));
  EXPECT_TRUE(is_at_or_below("/a/b", "/a"));
  EXPECT_TRUE(is_at_or_below("/a", "/"));
  // A bare prefix test would accept /ab below /a.
  EXPECT_FALSE(is_at_or_below("/ab", "/a"));
  EXPECT_FALSE(is_at_or_below("/A/b", "/a"));
}

}  // namespace
}  // namespace brackwen::test
