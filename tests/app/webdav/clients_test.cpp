#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include "app/webdav/drive_registry.h"
#include "brackwen-core/container/raw_source.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/process.h"
#include "drives.h"
#include "support/host_files.h"
#include "support/sample_images.h"

// Real WebDAV clients against drives on 127.0.0.1.

namespace brackwen::test {
namespace {

// The name reaches the shell as $0 and is expanded inside quotes, so it is never parsed as shell
// text. A shell that cannot be started counts as a program that is not there.
bool has_program(const std::string& name) {
  const auto found = run_process({"sh", {"-c", "command -v \"$0\"", name}});
  return found && found->exit_code == 0;
}

/// rclone copies the whole drive into `dest`; the exit code and the errors are answered.
ProcessOutcome rclone_copy(const DriveStartResult& drive, const std::filesystem::path& dest,
                           const std::string& password) {
  // ":webdav:" describes the remote on the command line, and the config path names a file that
  // does not exist, so the user's own rclone settings have no influence. One try at each level
  // makes a failure final at once. Empty folders are copied too, since the expected trees list
  // them.
  std::vector<std::string> arguments = {"copy",
                                        ":webdav:",
                                        dest.string(),
                                        "--webdav-url",
                                        drive.info.url,
                                        "--config",
                                        (dest.parent_path() / "no-rclone.conf").string(),
                                        "--create-empty-src-dirs",
                                        "--retries",
                                        "1",
                                        "--low-level-retries",
                                        "1",
                                        "-q"};
  if (!password.empty()) {
    // rclone accepts a password on its command line only in its own obscured form, and the line
    // end that it prints after it has to be trimmed. An empty password leaves out the user name as
    // well.
    const std::string obscured = must(run_process({"rclone", {"obscure", password}})).output;
    arguments.insert(arguments.end(),
                     {"--webdav-user", "brackwen", "--webdav-pass", std::string(trim_white_space(obscured))});
  }
  return must(run_process({"rclone", arguments}));
}

// The same size gives the same text each time, so a test can rebuild what it expects instead of
// keeping it. The string is a copy, because the Content is gone at the end of the statement.
std::string prose(uint64_t size) { return std::string(chars_of(Content::prose(size).bytes())); }

TEST(WebDavClients, RcloneCopiesEveryKindOfDriveWhole) {
  if (!has_program("rclone")) GTEST_SKIP() << "rclone is not installed";
  const auto container = sample_container();
  // Volume 1 is the encrypted one; it is unlocked here, before the table below starts its drive.
  must(container->unlock_volume(1, bytes_of(kSecretPassphrase)));
  const TempFolder host;
  write_text(host / "top.txt", "top");
  write_text(host / "nested/deeper/big.log", prose(3'000'000));
  // An empty folder, which arrives only because of --create-empty-src-dirs.
  std::filesystem::create_directories(host / "nested/void");
  // Only "/" separates names: a backslash is one of the name's characters.
  write_text(host / "bs\\dir/one.txt", "one");
  write_text(host / "bs/dir/two.txt", "two");

  // What volume 0 of the sample container holds today. The folders are listed too, since a Tree
  // has an entry for each.
  const Tree live = {{"Docs", "<folder>"},
                     {"Docs/Empty", "<folder>"},
                     {"Docs/notes.md", prose(300'000)},
                     {"Docs/squeezed.txt", prose(700'000)},
                     {"a b.txt", "hello world\n"},
                     {"after.txt", "only live"},
                     {"empty.txt", ""}};
  // The snapshot is described by its two differences: after.txt came later, and ten.bin was still
  // there.
  Tree snapshot = live;
  snapshot.erase("after.txt");
  snapshot["ten.bin"] = "0123456789";

  // Holds "bs\dir" as one folder name beside "bs" with a folder "dir" in it, and a name that ends
  // in a blank. A server or path routine that treats the backslash as a separator would merge the
  // first two.
  ImageBuilder names;
  names.volume("Names", {.names = NameRules::kCaseSensitive})
      .file("/bs\\dir/one.txt", "one")
      .file("/bs/dir/two.txt", "two")
      .file("/trail ", "space");
  // Outlives the table, since all five drives are started while it is filled and serve until their
  // turn comes.
  DriveRegistry drives;
  struct Case {
    std::string name;
    // Kept as a result and unwrapped only in the loop, so that a drive that failed to start is
    // reported under its case's name.
    TextResult<DriveStartResult> drive;
    Tree expected;
  };
  Case cases[] = {
      {"plain", drives.start_volume_drive(container, 0, std::nullopt, 0, false), live},
      {"snapshot", drives.start_volume_drive(container, 0, "before", 0, true), snapshot},
      {"encrypted", drives.start_volume_drive(container, 1, std::nullopt, 0, true), {{"secret.txt", "hidden words"}}},
      {"names",
       drives.start_volume_drive(must(Container::open(std::make_shared<MemorySource>(names.build().bytes))), 0,
                                 std::nullopt, 0, false),
       {{"bs\\dir", "<folder>"},
        {"bs\\dir/one.txt", "one"},
        {"bs", "<folder>"},
        {"bs/dir", "<folder>"},
        {"bs/dir/two.txt", "two"},
        {"trail ", "space"}}},
      {"host folder",
       drives.start_folder_drive(host.path(), 0, "Data", 0, false),
       {{"top.txt", "top"},
        {"nested", "<folder>"},
        {"nested/deeper", "<folder>"},
        {"nested/deeper/big.log", prose(3'000'000)},
        {"nested/void", "<folder>"},
        {"bs\\dir", "<folder>"},
        {"bs\\dir/one.txt", "one"},
        {"bs", "<folder>"},
        {"bs/dir", "<folder>"},
        {"bs/dir/two.txt", "two"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriveStartResult drive = must(std::move(c.drive));
    const TempFolder out;
    // The empty string stands for no password and makes rclone_copy leave out the credentials.
    const ProcessOutcome copied =
        rclone_copy(drive, out / "copy", drive.info.require_auth ? drive.token : std::string());
    EXPECT_EQ(copied.exit_code, 0) << copied.errors;
    // Equality of whole trees covers names, contents and empty folders, and also anything extra.
    EXPECT_EQ(tree_of(out / "copy"), c.expected);
    if (drive.info.require_auth) {
      // A second copy with a password other than the token goes to a folder of its own, so the
      // first copy cannot hide a file that slipped through.
      const TempFolder refused;
      EXPECT_NE(rclone_copy(drive, refused / "copy", std::string(32, '0')).exit_code, 0);
      EXPECT_FALSE(std::filesystem::exists(refused / "copy" / "Docs" / "notes.md"));
    }
  }
}

TEST(WebDavClients, RcloneCopiesTheSampleImagesAsMacOsWroteThem) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  if (!has_program("rclone")) GTEST_SKIP() << "rclone is not installed";
  for (const SampleImage& image : sample_images()) {
    const RawSource raw = must(open_container_at_path(image.path));
    if (image.passphrase) must(raw.container->unlock_volume(0, bytes_of(*image.passphrase)));
    // The live volume comes first, without a name. The pointers refer to the image, which lives
    // for the whole round.
    std::vector<std::pair<std::optional<std::string>, const SampleFiles*>> views = {{std::nullopt, &image.files}};
    for (const SampleSnapshot& snapshot : image.snapshots) views.emplace_back(snapshot.name, &snapshot.files);

    DriveRegistry drives;
    for (const auto& [snapshot, expected] : views) {
      SCOPED_TRACE(image.path.filename().string() + " " + snapshot.value_or("live"));
      const DriveStartResult drive = must(drives.start_volume_drive(raw.container, 0, snapshot, 0, true));
      const TempFolder out;
      const ProcessOutcome copied = rclone_copy(drive, out / "copy", drive.token);
      EXPECT_EQ(copied.exit_code, 0) << copied.errors;
      // rclone may not have created the folder when nothing was copied; that counts as no files
      // instead of an error.
      const SampleFiles files = std::filesystem::exists(out / "copy") ? files_below(out / "copy") : SampleFiles();
      // A symbolic link arrives as the file that it leads to, which the list of regular files names by its own path.
      const Volume volume = snapshot ? must(must(raw.container->open_volume(0)).open_snapshot(*snapshot))
                                     : must(raw.container->open_volume(0));
      // Begins with the regular files, then gains an entry for each link that arrived, with the
      // content of the link's target.
      SampleFiles links_as_files = *expected;
      for (const auto& [path, file] : files) {
        // Looked up in the same view that was copied, live or snapshot, since a link may differ
        // between them.
        const auto found = volume.resolve_path(path);
        if (!found || found->inode.kind() != EntryKind::Symlink) continue;
        const std::string target = volume.entry_record(found->inode, "", "", false).symlink_target.value_or("");
        // The target is taken relative to the link's folder: "/d/link" leading to "x.txt" becomes
        // "/d" + "/" + "x.txt", so "/d/x.txt". at throws if no expected file has that path, so
        // this holds only for links that lead to regular files.
        links_as_files[path] = expected->at(normalize_volume_path(path.substr(0, path.rfind('/')) + "/" + target));
      }
      EXPECT_EQ(files, links_as_files);
      // The one link of the sample images, which a copy must not lose.
      if (volume.resolve_path("/a_link")) {
        // The loop above walks only what arrived. A link that was lost would be absent from both
        // sides of the comparison, so it has to be asked for by name.
        EXPECT_TRUE(files.contains("/a_link"));
      }
    }
  }
}

TEST(WebDavClients, AFolderTooLargeForOneChunkIsListedWhole) {
  if (!has_program("rclone") || !has_program("curl")) GTEST_SKIP() << "rclone or curl is not installed";
  constexpr int kFiles = 3'000;
  ImageBuilder builder;
  VolumeBuilder& volume = builder.volume("Wide");
  // Four digits with leading zeros, so the last name is "file 2999.txt", which is checked below.
  for (int i = 0; i < kFiles; ++i) volume.file(fmt::format("/wide/file {:04}.txt", i), "x");
  volume.folder("/wide/sub");
  DriveRegistry drives;
  const DriveStartResult drive = must(drives.start_volume_drive(
      must(Container::open(std::make_shared<MemorySource>(builder.build().bytes))), 0, std::nullopt, 0, false));

  const TempFolder config;
  const ProcessOutcome listed =
      must(run_process({"rclone",
                        {"lsf", ":webdav:wide", "--webdav-url", drive.info.url, "--config",
                         (config / "no-rclone.conf").string(), "--retries", "1", "--low-level-retries", "1"}}));
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
  std::set<std::string> names;
  // Cuts the output into lines. If the last line has no line end, feed - at is a very large count,
  // which substr limits to the rest of the text, and the loop ends.
  for (size_t at = 0; at < listed.output.size();) {
    const size_t feed = listed.output.find('\n', at);
    names.insert(listed.output.substr(at, feed - at));
    at = feed == std::string::npos ? listed.output.size() : feed + 1;
  }
  // The 3,000 files and the folder "sub", which rclone lsf prints with a slash at its end. A set,
  // so a name listed twice would not make up for one left out.
  EXPECT_EQ(names.size(), kFiles + 1U);
  EXPECT_TRUE(names.contains("file 2999.txt") && names.contains("sub/"));

  // The same folder as WebDAV XML and as an HTML page, because each format is written out entry by
  // entry.
  for (const char* method : {"PROPFIND", "GET"}) {
    const ProcessOutcome fetched = must(
        run_process({"curl", {"-sf", "--max-time", "20", "-X", method, "-H", "Depth: 1", drive.info.url + "wide/"}}));
    EXPECT_EQ(fetched.exit_code, 0) << method;
    // A piece of text that occurs once for each entry of its format: 3,000 files, "sub" and one
    // further entry make 3,002.
    const std::string_view item = std::string_view(method) == "GET" ? "<tr><td><a href=" : "<D:response>";
    size_t count = 0;
    for (size_t at = fetched.output.find(item); at != std::string::npos; at = fetched.output.find(item, at + 1))
      ++count;
    EXPECT_EQ(count, kFiles + 2U) << method;  // the folder itself, or its parent row
  }
}

// A copy of a damaged volume must not end as a success without the files that could not be read, whether the folder's
// answer was refused at once or cut off while it streamed.
TEST(WebDavClients, ACopyOfADamagedVolumeFails) {
  if (!has_program("rclone") || !has_program("curl")) GTEST_SKIP() << "rclone or curl is not installed";
  // 40 entries are few enough for the damage to be found before an answer goes out; 3,000 are not.
  for (const size_t files : {size_t{40}, size_t{3'000}}) {
    SCOPED_TRACE(files);
    const DamagedVolume damaged = damaged_volume(files);
    DriveRegistry drives;
    const DriveStartResult drive = must(drives.start_volume_drive(damaged.container, 0, std::nullopt, 0, false));
    const TempFolder out;
    const ProcessOutcome copied = rclone_copy(drive, out / "copy", "");
    EXPECT_NE(copied.exit_code, 0) << copied.errors;
    // Not even an empty file may stand in for the child that could not be read.
    EXPECT_FALSE(std::filesystem::exists(out / "copy" / "d" / damaged.lost.front()));

    // curl -f fails on the error status (22), or on the answer that lacks its end (18).
    const ProcessOutcome listed = must(run_process(
        {"curl",
         {"-sf", "--max-time", "20", "-X", "PROPFIND", "-H", "Depth: 1", "-o", "/dev/null", drive.info.url + "d/"}}));
    // With 40 files the server can still choose an error status. With 3,000 the success status is
    // already sent, so only the absent end of the answer can tell the client.
    EXPECT_EQ(listed.exit_code, files < 100 ? 22 : 18) << listed.errors;
  }
}

// A file whose data cannot be read past some point ends short of its length, which curl and rclone report.
TEST(WebDavClients, AFileThatFailsMidwayIsNoSuccess) {
  if (!has_program("rclone") || !has_program("curl")) GTEST_SKIP() << "rclone or curl is not installed";
  ImageBuilder builder;
  VolumeBuilder& volume = builder.volume("Data");
  volume.file("/big.bin", Content::noise(3'000'000, 7)).file("/small.txt", "small");
  const Image image = builder.build();
  // Works on a copy of the bytes, while the layout in image is still needed for the offset below.
  const auto disk = std::make_shared<MemorySource>(image.bytes);
  // The byte lies 2,000,000 bytes into the first extent of big.bin: if that extent began at block
  // 100 of 4096 bytes, the offset would be 409,600 + 2,000,000 = 2,409,600. The data before it can
  // be read, so the transfer starts normally.
  disk->bad_byte =
      image.layout.volumes[0].extents.at(volume.inode_of("/big.bin")).at(0).block * image.layout.block_size + 2'000'000;
  DriveRegistry drives;
  const DriveStartResult drive =
      must(drives.start_volume_drive(must(Container::open(disk)), 0, std::nullopt, 0, false));
  const TempFolder out;
  // Runs without -f, since the status is a success here and the failure shows only in the length.
  const ProcessOutcome fetched = must(
      run_process({"curl", {"-sS", "--max-time", "20", "-o", (out / "big.bin").string(), drive.info.url + "big.bin"}}));
  EXPECT_EQ(fetched.exit_code, 18) << fetched.errors;  // a partial file
  const ProcessOutcome copied = rclone_copy(drive, out / "copy", "");
  EXPECT_NE(copied.exit_code, 0) << copied.errors;
  EXPECT_FALSE(std::filesystem::exists(out / "copy" / "big.bin"));
  // One failed file must not keep rclone from fetching the others.
  EXPECT_EQ(read_text(out / "copy" / "small.txt"), "small");
}

TEST(WebDavClients, CurlGetsRangesAndTheRefusals) {
  if (!has_program("curl")) GTEST_SKIP() << "curl is not installed";
  DriveRegistry drives;
  const DriveStartResult drive = must(drives.start_volume_drive(sample_container(), 0, std::nullopt, 0, true));
  const std::string user = "brackwen:" + drive.token;
  const std::string url = drive.info.url;
  struct Case {
    std::vector<std::string> arguments;
    std::string answer;  ///< The status code, then the body.
  };
  // The file holds the 12 bytes "hello world\n": bytes 2-5 are "llo ", the last 6 are "world\n",
  // and a start at 20 lies past the end. Two ranges in one request are answered with the whole
  // file. With -z curl sends If-Modified-Since, and with a dash before the date
  // If-Unmodified-Since. The file's time is later than the 3 March date and not later than the 4
  // March one, so the three requests give 304, 200 and 412.
  const Case cases[] = {
      {{"-u", user, "-r", "2-5", url + "a%20b.txt"}, "206 llo "},
      {{"-u", user, "-r", "-6", url + "a%20b.txt"}, "206 world\n"},
      {{"-u", user, "-r", "20-", url + "a%20b.txt"}, "416 Range Not Satisfiable"},
      {{"-u", user, "-r", "0-1,3-4", url + "a%20b.txt"}, "200 hello world\n"},
      {{"-u", user, url + "empty.txt"}, "200 "},
      {{url + "a%20b.txt"}, "401 Authentication required"},
      {{"-u", "brackwen:wrong", url}, "401 Authentication required"},
      {{"-u", user, "-X", "PUT", "--data", "x", url + "new.txt"},
       "403 Brackwen Virtual Drive is mounted read-only to protect APFS container integrity."},
      {{"-u", user, "-X", "DELETE", url + "a%20b.txt"},
       "403 Brackwen Virtual Drive is mounted read-only to protect APFS container integrity."},
      {{"-u", user, "-X", "UNLOCK", url}, "405 Method Not Allowed"},
      {{"-u", user, "-H", "Origin: http://evil.example", url}, "403 Cross-origin access denied"},
      {{"-u", user, "-H", "Host: evil.example", url}, "403 Invalid Host header"},
      {{"-u", user, url + "missing"}, "404 Not Found"},
      // What curl asks with a time or a tag of its own, and a target in absolute form.
      {{"-u", user, "-z", "Thu, 04 Mar 2021 05:06:07 GMT", url + "a%20b.txt"}, "304 "},
      {{"-u", user, "-z", "Wed, 03 Mar 2021 05:06:07 GMT", url + "a%20b.txt"}, "200 hello world\n"},
      {{"-u", user, "-z", "-Wed, 03 Mar 2021 05:06:07 GMT", url + "a%20b.txt"}, "412 Precondition Failed"},
      {{"-u", user, "-H", "If-Match: \"other\"", url + "a%20b.txt"}, "412 Precondition Failed"},
      {{"-u", user, "--request-target", url + "a%20b.txt", url}, "200 hello world\n"},
  };
  for (const Case& c : cases) {
    const TempFolder out;
    const std::filesystem::path body = out / "body";
    // The body goes to a file and -w prints the status code, so standard output holds nothing but
    // the code.
    std::vector<std::string> arguments = {"-s", "-o", body.string(), "-w", "%{http_code}", "--max-time", "20"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessOutcome outcome = must(run_process({"curl", arguments}));
    // An answer without a body, such as the 304, may leave no file, which reads as an empty body.
    const std::string received = std::filesystem::exists(body) ? read_text(body) : "";
    // Joined as in the table: "206" and "llo " become "206 llo ".
    EXPECT_EQ(outcome.output + " " + received, c.answer) << testing::PrintToString(c.arguments);
  }
}

// A download cut short resumes where it stopped and ends with the file's bytes; one that is whole stays so.
TEST(WebDavClients, CurlAndRcloneResumeAndReadRangesOfTheRightBytes) {
  if (!has_program("curl") || !has_program("rclone")) GTEST_SKIP() << "curl or rclone is not installed";
  const std::string big = prose(3'000'000);
  const TempFolder host;
  write_text(host / "big.log", big);
  ImageBuilder builder;
  // The same text as in the host folder, but stored compressed, so a range has to be found by its
  // place in the unpacked data.
  builder.volume("Data").compressed_file("/big.log", Content::prose(3'000'000), Compression::kZlibFork);
  DriveRegistry drives;
  const std::pair<const char*, DriveStartResult> served[] = {
      {"host folder", must(drives.start_folder_drive(host.path(), 0, "Data", 0, false))},
      {"volume",
       must(drives.start_volume_drive(must(Container::open(std::make_shared<MemorySource>(builder.build().bytes))), 0,
                                      std::nullopt, 0, false))},
  };
  for (const auto& [name, drive] : served) {
    SCOPED_TRACE(name);
    const std::string url = drive.info.url + "big.log";
    // How much an earlier download is taken to have left: nothing, one byte, a part, all but one
    // byte, and everything. In the last case there is nothing more to ask for, and curl still has
    // to end with success and an unchanged file.
    for (const size_t held : {size_t{0}, size_t{1}, size_t{1'234'567}, big.size() - 1, big.size()}) {
      const TempFolder out;
      write_text(out / "big.log", big.substr(0, held));
      // "-C -" makes curl take the offset from the size of the output file, which was written just
      // above.
      const ProcessOutcome resumed =
          must(run_process({"curl", {"-sS", "--max-time", "20", "-C", "-", "-o", (out / "big.log").string(), url}}));
      EXPECT_EQ(resumed.exit_code, 0) << held << ": " << resumed.errors;
      // Compared inside EXPECT_TRUE, so that a failure does not print two texts of 3 MB.
      EXPECT_TRUE(read_text(out / "big.log") == big) << "resumed from " << held;
    }
    const TempFolder config;
    // The last piece asks for 100 bytes where only 5 are left; substr below shortens the expected
    // text in the same way.
    const std::pair<uint64_t, uint64_t> pieces[] = {{0, 10}, {1'000'000, 70'000}, {big.size() - 5, 100}};
    for (const auto& [offset, count] : pieces) {
      const ProcessOutcome read =
          must(run_process({"rclone",
                            {"cat", ":webdav:big.log", "--webdav-url", drive.info.url, "--config",
                             (config / "none.conf").string(), "--offset", std::to_string(offset), "--count",
                             std::to_string(count), "--retries", "1", "--low-level-retries", "1"}}));
      EXPECT_EQ(read.exit_code, 0) << read.errors;
      EXPECT_TRUE(read.output == big.substr(offset, count)) << offset << "+" << count;
    }
  }
}

/// What cadaver printed for each of `commands`, typed at its prompt in one session, and last what it printed at the end
/// of its input. It runs with a home of its own, whose .netrc holds the drive's password where the drive asks for one.
std::vector<std::string> cadaver_session(const DriveStartResult& drive, const std::vector<std::string>& commands) {
  const TempFolder home;
  if (drive.info.require_auth) {
    write_text(home / ".netrc", "machine 127.0.0.1 login brackwen password " + drive.token + "\n");
    // The file holds the drive's password, so only its owner may read it.
    std::filesystem::permissions(home / ".netrc", std::filesystem::perms::owner_read);
  }
  // One command per line; the end of this input ends the session, so no command for quitting is
  // needed.
  std::string input;
  for (const std::string& command : commands) input += command + "\n";
  // env sets HOME for this one program and leaves the test's own environment alone.
  const ProcessOutcome run =
      must(run_process({"env", {"HOME=" + home.path().string(), "cadaver", drive.info.url}, input}));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  // Each prompt, such as "dav:/Odd names/> ", echoes its command on the line that the answer follows.
  std::vector<std::string> answers;
  // The added line end lets one search find every prompt, including the first, which stands at the
  // very start of the output.
  const std::string output = "\n" + run.output;
  // Each round takes the text from one prompt to the next and keeps what follows its first line.
  // "dav:/> ls\nA\ndav:/> " gives "A" and then "", because the last prompt got no command. So n
  // commands give n + 1 answers.
  for (size_t prompt = output.find("\ndav:"); prompt != std::string::npos;) {
    const size_t next = output.find("\ndav:", prompt + 1);
    // Starts after the line end before the prompt and stops at the line end before the next one.
    // For the last prompt the count is npos, which takes all the rest.
    const std::string piece = output.substr(prompt + 1, next == std::string::npos ? next : next - prompt - 1);
    const size_t feed = piece.find('\n');
    answers.push_back(feed == std::string::npos ? "" : piece.substr(feed + 1));
    prompt = next;
  }
  return answers;
}

/// The entries of a listing that cadaver printed, each as its kind, name and size without the date, blanks between.
std::multiset<std::string> listed_entries(const std::string& answer) {
  // A multiset, so that an entry listed twice is noticed, while the order in which cadaver sorts
  // them does not matter.
  std::multiset<std::string> entries;
  std::istringstream lines(answer);
  std::string line;
  std::getline(lines, line);  // "Listing collection `/': succeeded."
  while (std::getline(lines, line)) {
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    // An entry has at least a name, a size and the three words of the date; shorter lines, such as
    // empty ones, are no entries.
    if (words.size() < 4) continue;
    // "Coll: Odd names 0 Mar 4 2021" has seven words and keeps the first four, "Coll: Odd names
    // 0". Dates are dropped because those of the host folder change with each run.
    words.resize(words.size() - 3);  // the month, the day, and the year or the time
    entries.insert(fmt::format("{}", fmt::join(words, " ")));
  }
  return entries;
}

// cadaver, used as a person would: it lists folders and gets files whose names need escaping, both Unicode forms of a
// name apart, and reports what it could not get, a missing file, a damaged one or a folder that cannot be read whole,
// as failed; what would write is refused.
TEST(WebDavClients, CadaverListsAndGetsAndReportsWhatFails) {
  if (!has_program("cadaver")) GTEST_SKIP() << "cadaver is not installed";
  // The contents differ from name to name, so a mix-up shows. The two forms of "café" look the
  // same but are different bytes, and "50%25.txt" must not be unescaped into "50%.txt".
  const std::pair<const char*, std::string> odd_names[] = {
      {"two words.txt", "space"}, {"caf\u00e9.txt", "composed"}, {"cafe\u0301.txt", "decomposed"},
      {"100%.txt", "percent"},    {"50%25.txt", "not escaped"},  {"#tag.txt", "hash"},
  };
  const std::string big = prose(3'000'000);
  ImageBuilder builder;
  VolumeBuilder& volume = builder.volume("Data");
  for (const auto& [name, content] : odd_names) volume.file(std::string("/Odd names/") + name, content);
  volume.compressed_file("/squeezed.txt", Content::prose(700'000), Compression::kZlibFork)
      .file("/broken.bin", Content::noise(3'000'000, 7));
  const Image image = builder.build();
  const auto disk = std::make_shared<MemorySource>(image.bytes);
  // Again 2,000,000 bytes into the first extent; the check on broken.bin near the end relies on
  // this number.
  disk->bad_byte =
      image.layout.volumes[0].extents.at(volume.inode_of("/broken.bin")).at(0).block * image.layout.block_size +
      2'000'000;
  const TempFolder host;
  // The same names and contents as in the volume, so both drives share the same steps and
  // expectations.
  for (const auto& [name, content] : odd_names) write_text(host / "Odd names" / name, content);
  write_text(host / "big.log", big);
  const DamagedVolume damaged = damaged_volume(3'000);

  const TempFolder out;
  write_text(out / "upload.txt", "new");
  // Quoted, so that cadaver reads the path as one argument even if it contains blanks.
  const auto local = [&](const std::string& name) { return "\"" + (out / name).string() + "\""; };
  struct Step {
    std::string command;
    std::string says;                      ///< What the answer holds.
    std::multiset<std::string> entries{};  ///< What a listing lists.
  };
  // The listing stays in front, because the loop below adds its expected entries through front().
  // The cd has to precede the gets, whose names are relative to that folder. An empty text matches
  // any answer, so the cd is proved by the gets that follow.
  std::vector<Step> odd_folder_steps = {{"ls \"Odd names\"", "Listing collection `/Odd names/': succeeded."},
                                        {"cd \"Odd names\"", ""}};
  for (size_t i = 0; i < std::size(odd_names); ++i) {
    const auto& [name, content] = odd_names[i];
    // The first pair becomes "two words.txt 5", the form in which listed_entries gives name and
    // size.
    odd_folder_steps.front().entries.insert(fmt::format("{} {}", name, content.size()));
    // Saved locally as odd-0, odd-1 and so on, so that the odd names are tested only on the way to
    // the server.
    odd_folder_steps.push_back({fmt::format("get \"{}\" {}", name, local(fmt::format("odd-{}", i))), "succeeded."});
  }
  // Starts with a cd to the root, since the steps before may have left the session in "Odd names".
  // Each command that would write has to be refused with 403.
  const std::vector<Step> refusals = {
      {"cd /", ""},
      {"get missing.txt " + local("missing"), "failed:\n404 Not Found"},
      {"put " + local("upload.txt") + " new.txt", "failed:\n403 Forbidden"},
      {"mkcol new", "failed:\n403 Forbidden"},
      {"delete \"Odd names/two words.txt\"", "failed:\n403 Forbidden"},
  };

  DriveRegistry drives;
  struct Case {
    std::string name;
    DriveStartResult drive;
    std::vector<Step> steps;
    Tree got;  ///< What the gets leave in `out`, beside the upload.
  };
  // broken.bin is listed with its full size, because only its data is damaged and not its
  // metadata; the failure comes when it is fetched.
  Case cases[] = {
      {"volume",
       must(drives.start_volume_drive(must(Container::open(disk)), 0, std::nullopt, 0, true)),
       {{"ls", "succeeded.", {"Coll: Odd names 0", "squeezed.txt 700000", "broken.bin 3000000"}},
        {"get squeezed.txt " + local("squeezed.txt"), "succeeded."},
        // The body ends short once the damage is reached: cadaver must not call that done.
        {"get broken.bin " + local("broken.bin"), "failed:\nCould not read response body"}},
       {{"squeezed.txt", prose(700'000)}}},
      {"host folder",
       must(drives.start_folder_drive(host.path(), 0, "Data", 0, false)),
       {{"ls", "succeeded.", {"Coll: Odd names 0", "big.log 3000000"}},
        {"get big.log " + local("big.log"), "succeeded."}},
       {{"big.log", big}}},
      {"damaged folder",
       must(drives.start_volume_drive(damaged.container, 0, std::nullopt, 0, false)),
       {// Its answer has begun to stream when the damage is met, and ends without its last chunk.
        {"ls d", "Listing collection `/d/': failed:"},
        {"get d/" + damaged.lost.front() + " " + local("lost"), "failed:\n500 Internal Server Error"},
        {"get kept.txt " + local("kept.txt"), "succeeded."}},
       {{"kept.txt", "kept"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damaged volume has no "Odd names" folder, so neither those steps nor their files apply
    // to it.
    if (c.name != "damaged folder") {
      c.steps.insert(c.steps.end(), odd_folder_steps.begin(), odd_folder_steps.end());
      for (size_t i = 0; i < std::size(odd_names); ++i) c.got[fmt::format("odd-{}", i)] = odd_names[i].second;
    }
    c.steps.insert(c.steps.end(), refusals.begin(), refusals.end());
    std::vector<std::string> commands;
    for (const Step& step : c.steps) commands.push_back(step.command);
    // The cases share one local folder. What the last session fetched has to go first, or it would
    // count as fetched by this one; the file to upload stays.
    for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
      if (entry.path().filename() != "upload.txt") std::filesystem::remove(entry.path());
    }

    const std::vector<std::string> answers = cadaver_session(c.drive, commands);
    // An ASSERT, because the loop below indexes answers by step and must not run past its end.
    ASSERT_EQ(answers.size(), commands.size() + 1) << "cadaver read every command and then the end of its input";
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_THAT(answers[i], testing::HasSubstr(step.says)) << step.command;
      // Steps that are not listings leave entries empty, and their answers are not parsed.
      if (!step.entries.empty()) {
        EXPECT_EQ(listed_entries(answers[i]), step.entries) << step.command;
      }
    }
    Tree got = tree_of(out.path());
    got.erase("upload.txt");
    // cadaver leaves what came of a failed get: it must be nothing but bytes of the file, and less than all of them.
    for (const char* failed : {"missing", "lost"}) {
      // Only an empty leftover is forgiven. One with content stays in the tree and fails the
      // comparison below.
      if (got.contains(failed) && got[failed].empty()) got.erase(failed);
    }
    if (got.contains("broken.bin")) {
      // The same arguments as in the builder give the same bytes as in the image.
      const std::string bytes(chars_of(Content::noise(3'000'000, 7).bytes()));
      // The unreadable byte lies at 2,000,000, so what arrived has to be shorter than that. The
      // next line shows that it is the file's own beginning and not filler.
      EXPECT_LT(got["broken.bin"].size(), 2'000'000U);
      EXPECT_TRUE(bytes.starts_with(got["broken.bin"]));
      // Checked above, and how much arrived is not fixed, so it is taken out before the exact
      // comparison.
      got.erase("broken.bin");
    }
    EXPECT_EQ(got, c.got);
  }
  // The six odd names, their folder and big.log make 8 entries; an upload or deletion that got
  // through would change that number.
  EXPECT_EQ(tree_of(host.path()).size(), std::size(odd_names) + 2) << "the host folder is as it was";
}

}  // namespace
}  // namespace brackwen::test
