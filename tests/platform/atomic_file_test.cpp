/*
 * Checks that a file written through AtomicFile takes its final name at commit and not before, and
 * that a copy which cannot finish is reported as failed. The tests create a file, write to it and
 * commit, then compare the folder's names and contents; write_file_into does the same in one call
 * on an opened folder. Existing::Keep or Existing::Replace decides what happens to a taken name.
 * Two tests restrict their whole process in ways it cannot take back, so that work runs in a child
 * under EXPECT_EXIT and reports through its exit code.
 */
#include "brackwen-platform/atomic_file.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <filesystem>

#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/stream_copy.h"
#include "support/host_files.h"
#include "support/results.h"

namespace brackwen::test {
namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives no fixed order, and the callers compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, TheTargetAppearsOnlyWhenComplete) {
  const TempFolder folder;
  auto file = must(AtomicFile::create(folder / "report.txt"));
  ASSERT_TRUE(file.write(bytes_of("hello ")));
  ASSERT_TRUE(file.write(bytes_of("world")));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"report.txt.part"});
  ASSERT_TRUE(file.commit(Existing::Keep));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(read_text(folder / "report.txt"), "hello world");
}

TEST(AtomicFile, AFailureLeavesNothingBehindAndTheOldFileIntact) {
  const TempFolder folder;
  write_text(folder / "report.txt", "the old content");
  {
    // The limit of 1000 makes the 5000-byte write fail. The enclosing block matters: it ends the
    // limit and destroys the file before the folder is looked at, so what is checked is the state
    // after cleanup.
    const FileSizeLimit full_disk(1000);
    auto file = must(AtomicFile::create(folder / "report.txt"));
    EXPECT_FALSE(file.write(Bytes(5000, 'x')));
    EXPECT_FALSE(file.commit(Existing::Replace)) << "a failed write is never committed";
  }
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(read_text(folder / "report.txt"), "the old content");

  { auto abandoned = must(AtomicFile::create(folder / "other.txt")); }
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"report.txt"}) << "dropped before commit";
}

TEST(AtomicFile, NeverWritesThroughALinkNorDestroysAFileItDidNotCreate) {
  const TempFolder folder;
  write_text(folder / "victim", "not ours");
  // The usual temporary name for "a" is taken by a link here. Opening it without care would follow
  // the link and overwrite "victim".
  fs::create_symlink(folder / "victim", folder / "a.part");
  write_text(folder / "b.part", "someone's download");
  write_text(folder / "c.part", "what looks like a leftover may be the user's");

  const OpenFolder open = must(OpenFolder::open(folder.path()));
  ASSERT_TRUE(write_file_into(open, "a", bytes_of("new a"), Existing::Keep));
  ASSERT_TRUE(write_file_into(open, "b", bytes_of("new b"), Existing::Keep));
  ASSERT_TRUE(write_file_into(open, "c", bytes_of("new c"), Existing::Keep));
  // The target "a" exists by now, so this round covers replacing while "a.part" is still taken.
  ASSERT_TRUE(write_file_into(open, "a", bytes_of("again"), Existing::Replace));

  EXPECT_EQ(read_text(folder / "victim"), "not ours");
  EXPECT_TRUE(fs::is_symlink(folder / "a.part"));
  EXPECT_EQ(read_text(folder / "b.part"), "someone's download");
  EXPECT_EQ(read_text(folder / "c.part"), "what looks like a leftover may be the user's");
  EXPECT_EQ(read_text(folder / "a"), "again");
  for (const char* name : {"b", "c"}) EXPECT_EQ(read_text(folder / name), std::string("new ") + name);
  // Seven names: victim, the three .part entries that were there before, and the new a, b and c.
  EXPECT_EQ(names_in(folder.path()).size(), 7U) << "no temporary file is left";
}

TEST(AtomicFile, ANameTooLongForTheSuffixStillWorks) {
  const TempFolder folder;
  // 253 characters fit the usual Linux limit of 255 for one name, but with ".part" added they
  // would be 258.
  const std::string name(253, 'n');
  ASSERT_TRUE(write_file_into(must(OpenFolder::open(folder.path())), name, bytes_of("long"), Existing::Keep));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{name});
}

TEST(AtomicFile, KeepsWhatItIsToldToKeep) {
  const TempFolder folder;
  write_text(folder / "taken", "first");
  // Creating succeeds although the name is taken; the refusal comes at commit, when the name is
  // claimed.
  auto file = must(AtomicFile::create(folder / "taken", {.permissions = 0640}));
  ASSERT_TRUE(file.write(bytes_of("second")));
  const auto refused = file.commit(Existing::Keep);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(std::errc::file_exists));
  EXPECT_EQ(read_text(folder / "taken"), "first");

  auto script = must(AtomicFile::create(folder / "script.sh", {.permissions = 0750}));
  ASSERT_TRUE(script.write(bytes_of("#!/bin/sh")));
  ASSERT_TRUE(script.commit(Existing::Keep));
  struct stat status {};
  ASSERT_EQ(::stat((folder / "script.sh").c_str(), &status), 0);
  // The mask 07777 drops the file type bits from st_mode. Under a umask of 077, for example, a
  // plain open with mode 0750 would give 0700.
  EXPECT_EQ(status.st_mode & 07777, 0750U) << "not narrowed by the umask";
}

// A file cut short after it was opened reads as a hole past its new end: the copy must fail rather than pass over it
// and deliver zeros in its place.
TEST(StreamCopy, AFileCutShortWhileCopiedIsNoCopy) {
  const TempFolder folder;
  write_text(folder / "log", std::string(3 * kMiB, 'x'));
  const auto input = must(ReadOnlyFile::open(folder / "log"));
  // The cut comes after the open and before the copy: the opened file had 3 MiB and now ends at 1
  // MiB, so the last 2 MiB can no longer be read.
  fs::resize_file(folder / "log", kMiB);
  auto file = must(AtomicFile::create(folder / "copy"));
  const auto copied = copy_file_content(input, file, false);
  ASSERT_FALSE(copied);
  EXPECT_TRUE(copied.error().is(std::errc::device_or_resource_busy));
}

// A copy long enough to be written by a thread of its own fails when no thread can be started, rather than ending the
// process, and the file never takes its name.
TEST(StreamCopy, AThreadThatCannotStartFailsTheCopy) {
  constexpr uid_t kNobody = 65534;
  const TempFolder folder;
  write_text(folder / "big", std::string(3 * kMiB, 'x'));
  // The child may give up root for another user, who must still be able to read "big" and create
  // "copy" here.
  fs::permissions(folder.path(), fs::perms::all);
  fs::permissions(folder / "big", fs::perms::all);
  // Runs in the child. Codes 2, 3 and 4 mean the setup failed, 1 means the copy or commit behaved
  // wrongly, and 0 is a pass.
  const auto copy_without_threads = [&](bool with_digest) {
    // Root may start threads past any limit.
    if (::getuid() == 0 && ::setuid(kNobody) != 0) return 2;
    // Soft and hard limit are both zero, so an unprivileged process cannot raise them again.
    // Starting a thread then fails with EAGAIN, which is the resource_unavailable_try_again
    // expected below.
    const rlimit no_more_threads{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &no_more_threads) != 0) return 3;
    const auto input = ReadOnlyFile::open(folder / "big");
    auto file = AtomicFile::create(folder / "copy");
    if (!input || !file) return 4;
    const auto copied = copy_file_content(*input, *file, with_digest);
    const bool refused = !copied && copied.error().is(std::errc::resource_unavailable_try_again);
    return refused && !file->commit(Existing::Keep) && !fs::exists(folder / "copy") ? 0 : 1;
  };
  for (const bool with_digest : {false, true}) {
    SCOPED_TRACE(with_digest ? "with a digest" : "without");
    EXPECT_EXIT(std::_Exit(copy_without_threads(with_digest)), testing::ExitedWithCode(0), "");
  }
}

// As on a file system with neither a rename that refuses a taken name nor hard links: from here on, this process's
// renameat2 answers EINVAL and its linkat EPERM.
bool lose_safe_renames() {
  // Builds a compare and a return. On a match the jump offset is 0 and the return with the error
  // is run; otherwise the offset is 1 and it is skipped, so the next pair gets its turn.
  const auto answer = [](int syscall_number, int error) {
    return std::array<sock_filter, 2>{
        sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(syscall_number), 0, 1),
        sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error))};
  };
  const auto rename = answer(SYS_renameat2, EINVAL);
  const auto link = answer(SYS_linkat, EPERM);
  // The load must come first, as both comparisons test the loaded call number. For linkat the
  // first comparison skips rename[1], the second matches, and link[1] answers EPERM; other calls
  // fall through to the final allow.
  std::array<sock_filter, 6> program{sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                                     rename[0],
                                     rename[1],
                                     link[0],
                                     link[1],
                                     sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // Without privileges the kernel accepts a filter only after PR_SET_NO_NEW_PRIVS, hence the
  // order. Neither setting can be undone, so call this in a child process only.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Where a taken name cannot be refused in the same step, looking first and renaming then could replace what arrives
// in between: a file that may not replace is refused instead, and nothing is replaced.
TEST(AtomicFile, WithoutASafeRenameAFileThatMayNotReplaceIsRefused) {
  const TempFolder folder;
  write_text(folder / "taken", "the user's");
  const auto commit_without_safe_renames = [&] {
    if (!lose_safe_renames()) return 2;
    // "free" is refused as well as "taken": without a rename that checks the name itself, a free
    // name cannot be told from one taken a moment later.
    for (const char* name : {"taken", "free"}) {
      auto file = AtomicFile::create(folder / name);
      if (!file || !file->write(bytes_of("ours"))) return 3;
      const auto committed = file->commit(Existing::Keep);
      if (committed || !committed.error().is(std::errc::operation_not_supported)) return 1;
    }
    return read_text(folder / "taken") == "the user's" && !fs::exists(folder / "free") ? 0 : 1;
  };
  EXPECT_EXIT(std::_Exit(commit_without_safe_renames()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brackwen::test
