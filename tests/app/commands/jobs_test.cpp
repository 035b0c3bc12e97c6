/*
 * Commands are called by name with their arguments as JSON text, and the replies are compared with
 * expected text or parsed as JSON. A test typically builds an image with ImageBuilder, saves it to
 * a temporary folder, opens it into an AppState and then lists, edits, exports or clones through
 * that state. The open source, the staged edits and the running drives live in the AppState, so
 * the order of calls matters: closing or reopening changes what later calls see. Several tests
 * race calls on threads, or hold a read in place, to fix the moment at which a source goes away.
 * Others take a picture of a host folder before a write and compare it afterwards, to show which
 * files a write may touch.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include <nlohmann/json.hpp>

#include "app/commands/clone.h"
#include "app/commands/host_calls.h"
#include "app/commands/record_json.h"
#include "brackwen-core/container/raw_source.h"
#include "commands.h"
#include "core/disagreeing_images.h"
#include "support/host_files.h"
#include "support/image_builder/image_builder.h"
#include "support/memory_source.h"
#include "support/results.h"

// The jobs on images built for the purpose: what each answers, and what it refuses to do.

namespace brackwen::test {
namespace {

// The doubled braces are how fmt writes a literal brace. json_string supplies the quotes around
// the path, so the format has none of its own.
std::string open_args(const std::filesystem::path& path) {
  return fmt::format(R"({{"path":{}}})", json_string(path.string()));
}

// The extra text goes in just before the closing brace, so it has to bring its own leading comma:
// "/" with ,"snapshot":null gives {"volumeIndex":0,"path":"/","snapshot":null}. The volume is
// fixed at index 0, so a test that wants another volume has to write its arguments out.
std::string path_args(std::string_view path, std::string_view extra = "") {
  return fmt::format(R"({{"volumeIndex":0,"path":{}{}}})", json_string(path), extra);
}

// GoogleTest makes a new fixture object for each test, so no open source, staged edit or folder is
// carried from one test to the next.
class BuiltImage : public testing::Test {
 protected:
  // The image goes through a file on disk because the open command takes a path. A test that
  // damages the image first, or needs the text of the open reply, does these steps itself.
  void open(const ImageBuilder& builder) {
    image_ = builder.build();
    image_.save(path_);
    answer(state_, "open_apfs_source", open_args(path_));
  }

  AppState state_;
  TempFolder folder_;
  // Must stay declared after folder_: members are initialised in the order of declaration, and
  // this one is computed from it.
  std::filesystem::path path_ = folder_ / "disk.img";
  Image image_;
};

// The answer is written in order without the entries held at once: it must be the text of the whole listing.
TEST_F(BuiltImage, AListingAnswersTheTextOfItsEntriesInTheirOrder) {
  ImageBuilder builder;
  // With so few records in a node, the hundreds of entries of /d are spread over many leaves, so
  // the listing has to cross from node to node.
  VolumeBuilder& v = builder.volume("Data", {.records_per_node = 5});
  // Names that differ only in case, a name outside ASCII, a link, and files mixed with folders
  // make the order of the entries worth comparing.
  v.folder("/d/b").folder("/d/A").file("/d/a", "1").file("/d/B", "22").file("/d/\u00c4pfel", "3").symlink("/d/l", "a");
  v.compressed_file("/d/z.txt", Content::prose(5000), Compression::kZlibInline).dangling_entry("/d/ghost");
  // Names are added from f299 down to f000, so the order of creation is the reverse of the order
  // by name.
  for (int n = 0; n < 300; ++n) v.file(fmt::format("/d/f{:03}", 299 - n), "x");
  open(builder);
  // The expected text comes from a second opening of the same file, made without the command
  // state, so the two sides of the comparison share no open source.
  const Volume volume = must(must(open_container_at_path(path_)).container->open_volume(0));

  // /d is the long listing, / holds the single entry d, and /d/A is an empty folder, where the
  // text written piece by piece has no entry at all.
  for (const char* folder : {"/d", "/", "/d/A"})
    EXPECT_EQ(answer(state_, "list_apfs_dir", path_args(folder)), to_json_text(must(volume.list_dir(folder))))
        << folder;
}

TEST_F(BuiltImage, ListsStatsAndPreviewsTheLiveView) {
  ImageBuilder builder;
  // The order of the chain matters: /new is added after the snapshot, so the live view has it and
  // "before" does not.
  builder.volume("Data").file("/docs/a.txt", "hello").folder("/docs/empty").snapshot("before").file("/new", "n");
  open(builder);

  // MatchesRegex has to match the whole reply. The folder "empty" comes first although "a.txt"
  // sorts before it by name, so folders are listed ahead of files.
  EXPECT_THAT(answer(state_, "list_apfs_dir", path_args("/docs")),
              testing::MatchesRegex(R"(\[\{.*"name":"empty".*"kind":"directory".*\},\{.*"name":"a.txt".*\}\])"));
  // The doubled slash and the "." are resolved before the answer is made, and the reply carries
  // the plain path /docs/a.txt.
  EXPECT_THAT(answer(state_, "stat_apfs_entry", path_args("//docs/./a.txt")),
              testing::HasSubstr(R"("path":"/docs/a.txt","kind":"file","sizeBytes":5,)"));
  // Offset 1 with at most 3 bytes of "hello" gives "ell". totalSize stays at the 5 bytes of the
  // file, and the hex lines count from the offset in the file, 00000001, not from the start of the
  // preview.
  EXPECT_THAT(answer(state_, "preview_apfs_file", path_args("/docs/a.txt", R"(,"offset":1,"maxBytes":3)")),
              testing::StartsWith(R"({"path":"/docs/a.txt","totalSize":5,"previewBytes":3,"kind":"text",)"
                                  R"("mime":"text/plain","text":"ell","dataUrl":null,"hexLines":["00000001  )"));

  // Nothing there, or not a folder, is no empty folder.
  EXPECT_EQ(error(state_, "list_apfs_dir", path_args("/missing")), "Path not found in APFS volume: /missing");
  // The wording differs from that for a missing path, so a caller can tell a file from nothing at
  // all.
  EXPECT_EQ(error(state_, "list_apfs_dir", path_args("/docs/a.txt")), "Not a directory: /docs/a.txt");
  // A snapshot shows exactly what it holds, errors included.
  EXPECT_EQ(error(state_, "list_apfs_dir", path_args("/new", R"(,"snapshot":"before")")),
            error(state_, "stat_apfs_entry", path_args("/new", R"(,"snapshot":"before")")));
  EXPECT_THAT(answer(state_, "list_apfs_snapshots", R"({"volumeIndex":0})"),
              testing::MatchesRegex(R"(\[\{"name":"before","xid":[0-9]+,.*"dataless":false\}\])"));
  // A snapshot name that does not exist must be an error and must not fall back to the live view.
  // The wording is left open; the text just has to be there.
  EXPECT_NE(error(state_, "list_apfs_dir", path_args("/", R"(,"snapshot":"nope")")), "");
}

TEST_F(BuiltImage, AFolderThatOnlyTheOverlayHoldsIsDescribedLikeAnyOther) {
  ImageBuilder builder;
  builder.volume("Data").file("/a", "1").snapshot("s");
  open(builder);
  // The folder is created before the file is saved into it. Both are staged, and the image on disk
  // holds neither.
  answer(state_, "create_apfs_folder", R"({"volumeIndex":0,"parentPath":"/","name":"new"})");
  answer(state_, "save_apfs_text_file", R"({"volumeIndex":0,"path":"/new/n.txt","content":"abc"})");

  // The count of 1 is the staged n.txt, so children in the overlay are counted for a folder that
  // the volume itself does not have.
  EXPECT_THAT(answer(state_, "stat_apfs_entry", path_args("/new")),
              testing::MatchesRegex(R"(\{"entry":\{.*"name":"new","path":"/new","kind":"directory".*)"
                                    R"("nlinkOrChildren":1,.*)"));
  // Both sizes are the 3 bytes of "abc". The mode is printed in decimal: 420 is 0644 in octal.
  EXPECT_THAT(answer(state_, "stat_apfs_entry", path_args("/new/n.txt")),
              testing::HasSubstr(R"("kind":"file","sizeBytes":3,"allocedBytes":3,"mode":420,)"));
  // Staged edits belong to the live view, so the same path asked for in the snapshot is an error.
  EXPECT_NE(error(state_, "stat_apfs_entry", path_args("/new", R"(,"snapshot":"s")")), "");
}

TEST_F(BuiltImage, ASearchTakesItsQueryAndExtensionAsTyped) {
  ImageBuilder builder;
  builder.volume("Data").file("/a.txt", "1").file("/b.TXT", "2").file("/c.md", "3");
  open(builder);
  // The extension is raw JSON text, so a case can pass null as well as a string, and \t reaches
  // the parser as an escape for a tab. A blank extension filters nothing and finds all 3 files;
  // "txt" finds a.txt and b.TXT whatever their case; " txt " finds 0 because the spaces are not
  // trimmed. The query is not trimmed either: " a" finds 0, while "B" finds 1.
  const struct {
    const char* query;
    const char* extension;
    size_t found;
  } cases[] = {
      {"", "null", 3},       {"", R"(" ")", 3}, {"", R"("\t")", 3}, {"", R"("txt")", 2},
      {"", R"(" txt ")", 0}, {" a", "null", 0}, {"B", "null", 1},
  };
  for (const auto& c : cases) {
    const std::string found =
        answer(state_, "search_apfs_volume",
               fmt::format(R"({{"volumeIndex":0,"startPath":"/","query":{},"useRegex":false,"extension":{}}})",
                           json_string(c.query), c.extension));
    size_t count = 0;
    // Counts the matches by the "inode" key of their entries. The step of one after a hit keeps
    // find from returning the same position again.
    for (size_t at = 0; (at = found.find(R"("inode":)", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, c.found) << '"' << c.query << "\" " << c.extension;
  }
}

TEST_F(BuiltImage, ALiveListingOfDamagedFoldersIsAnError) {
  ImageBuilder builder;
  // Three records to a node put the sixty files into many leaves.
  VolumeBuilder& volume = builder.volume("Data", {.records_per_node = 3});
  for (int i = 0; i < 60; ++i) volume.file(fmt::format("/d/{:02}", i), "x");
  Image image = builder.build();
  // The damage is done after the build and before the save, which is why this test does not use
  // open(). Only the leaves are hit, so the nodes above them still lead to them.
  for (const NodeLayout& leaf : image.layout.volumes[0].tree.leaves()) image.corrupt(leaf.block);
  image.save(path_);
  answer(state_, "open_apfs_source", open_args(path_));

  const std::string damaged = error(state_, "list_apfs_dir", path_args("/d"));
  // An explicit null snapshot means the live view, just like leaving the member out, so both calls
  // must give the same error.
  EXPECT_EQ(damaged, error(state_, "list_apfs_dir", path_args("/d", R"(,"snapshot":null)")));
  EXPECT_NE(damaged, "");
}

// What preview would show unvouched for, and what stat could not read, is in their answers for the page to show; a
// file that cannot be delivered is no preview.
TEST_F(BuiltImage, PreviewAndStatSayWhatDisagrees) {
  // The images take turns at one path, so a round has to close its source before the next one
  // overwrites the file.
  for (const DisagreeingImage& c : disagreeing_images()) {
    SCOPED_TRACE(c.what);
    c.build().save(path_);
    answer(state_, "open_apfs_source", open_args(path_));
    // Sent with call and not with answer, because depending on the outcome either of the two may
    // rightly fail.
    const CommandReply preview = call(state_, "preview_apfs_file", path_args("/d/f"));
    const CommandReply stat = call(state_, "stat_apfs_entry", path_args("/d/f"));
    answer(state_, "close_apfs_source");

    const auto words = testing::HasSubstr(std::string(c.word));
    // The bytes are delivered, with exactly one warning, which has to name both the file and what
    // disagrees.
    if (c.outcome == Outcome::kDeliveredWithWarning) {
      ASSERT_TRUE(preview.ok) << preview.text;
      EXPECT_THAT(nlohmann::json::parse(preview.text)["warnings"].get<std::vector<std::string>>(),
                  testing::ElementsAre(testing::AllOf(testing::HasSubstr("'/d/f'"), words)));
    } else if (c.outcome == Outcome::kAttributeWarned) {
      // Preview shows the file's bytes, which are sound; stat shows the attribute.
      ASSERT_TRUE(preview.ok) << preview.text;
      EXPECT_THAT(nlohmann::json::parse(preview.text)["warnings"].get<std::vector<std::string>>(), testing::IsEmpty());
    } else {
      // The outcomes that remain, the unreadable folder among them, give no preview at all, and
      // the error has to say why.
      EXPECT_FALSE(preview.ok);
      EXPECT_THAT(preview.text, words);
    }
    // When the folder cannot be read, stat fails as well and names '/d', not the file. There is
    // then no JSON to parse, hence the continue.
    if (c.outcome == Outcome::kFolderUnreadable) {
      EXPECT_FALSE(stat.ok);
      EXPECT_THAT(stat.text, testing::AllOf(testing::HasSubstr("'/d'"), words));
      continue;
    }
    // For the other outcomes stat still answers and puts the problem among its warnings, even
    // where the preview was refused.
    ASSERT_TRUE(stat.ok) << stat.text;
    const auto details = nlohmann::json::parse(stat.text);
    EXPECT_THAT(details["warnings"].get<std::vector<std::string>>(), testing::Contains(words));
    // The size is still reported here although the content could not be delivered.
    if (c.outcome == Outcome::kElsewhere) {
      EXPECT_EQ(details["entry"]["sizeBytes"], 5000);
    }
  }
}

TEST_F(BuiltImage, ALockedVolumeListsEmptyUntilUnlocked) {
  ImageBuilder builder;
  builder.volume("Secret").encrypt("right").file("/plans.txt", "x").snapshot("before");
  open(builder);

  // The live view of a locked volume answers an empty list and not an error, unlike its snapshot
  // below and unlike stat.
  EXPECT_EQ(answer(state_, "list_apfs_dir", path_args("/")), "[]");
  // A snapshot of it is not shown as an empty folder.
  EXPECT_THAT(error(state_, "list_apfs_dir", path_args("/", R"(,"snapshot":"before")")),
              testing::Not(testing::IsEmpty()));
  // Kept until the end of the test, where it must differ from the refusal of a passphrase: "still
  // locked" and "wrong passphrase" are two different messages.
  const std::string locked = error(state_, "stat_apfs_entry", path_args("/plans.txt"));
  const std::string refused = error(state_, "unlock_apfs_volume", R"({"volumeIndex":0,"passphrase":"wrong"})");
  // The passphrase that was tried must not be repeated in the error. The check looks for the word
  // itself, so the message may not use "wrong" in any other sense either.
  EXPECT_THAT(refused, testing::Not(testing::HasSubstr("wrong")));
  EXPECT_THAT(answer(state_, "unlock_apfs_volume", R"({"volumeIndex":0,"passphrase":"right"})"),
              testing::HasSubstr(R"("isEncrypted":true,"isUnlocked":true)"));
  // No reopening is needed in between: the unlock takes effect on the source that is already open.
  EXPECT_THAT(answer(state_, "list_apfs_dir", path_args("/")), testing::HasSubstr(R"("name":"plans.txt")"));
  EXPECT_NE(locked, refused);
}

// A page that starts again finds the source as the page before it left it.
TEST_F(BuiltImage, TheActiveSourceIsTheOpenedOneWithItsUnlocks) {
  // Having no source is a regular answer here, JSON null, while a listing without a source is an
  // error.
  EXPECT_EQ(answer(state_, "get_active_source"), "null");
  ImageBuilder builder;
  builder.volume("Data").file("/a", "1");
  builder.volume("Secret").encrypt("right").file("/plans.txt", "x");
  image_ = builder.build();
  image_.save(path_);
  // The steps of open() are written out because the text of this reply is needed for the
  // comparison that follows.
  const std::string opened = answer(state_, "open_apfs_source", open_args(path_));

  EXPECT_EQ(answer(state_, "get_active_source"), opened);
  // Index 1 is the second volume built, "Secret". The reply describes the container after the
  // unlock.
  const std::string container = answer(state_, "unlock_apfs_volume", R"({"volumeIndex":1,"passphrase":"right"})");
  const std::string active = answer(state_, "get_active_source");
  EXPECT_NE(active, opened);
  // The unlock's reply must appear unchanged inside the active source, so both have to be written
  // with the same members in the same order.
  EXPECT_THAT(active, testing::HasSubstr(fmt::format(R"("container":{})", container)));
  answer(state_, "close_apfs_source");
  EXPECT_EQ(answer(state_, "get_active_source"), "null");
}

TEST_F(BuiltImage, AFailedOpenKeepsTheOpenSource) {
  ImageBuilder builder;
  builder.volume("Data").file("/a", "1");
  open(builder);
  // One path exists but holds no container, the other does not exist, so opening fails for two
  // different reasons.
  write_text(folder_ / "not-a-disk", std::string(8192, 'x'));
  for (const auto& path : {folder_ / "not-a-disk", folder_ / "missing"})
    EXPECT_NE(error(state_, "open_apfs_source", open_args(path)), "");
  // The source opened first still answers, so a new one may take its place only once its own
  // opening has succeeded.
  EXPECT_THAT(answer(state_, "list_apfs_dir", path_args("/")), testing::HasSubstr(R"("name":"a")"));
  EXPECT_EQ(answer(state_, "close_apfs_source"), "null");
  EXPECT_EQ(error(state_, "list_apfs_dir", path_args("/")), "No APFS disk or image is currently open.");
}

TEST_F(BuiltImage, AJobFinishesOnTheSourceItCopied) {
  ImageBuilder builder;
  VolumeBuilder& volume = builder.volume("Data");
  // A listing of 300 files gives the close below a chance to fall in the middle of the work.
  for (int i = 0; i < 300; ++i) volume.file(fmt::format("/f{}", i), "x");
  open(builder);
  std::vector<std::future<CommandReply>> listings;
  listings.reserve(8);
  for (int i = 0; i < 8; ++i)
    listings.push_back(std::async(std::launch::async, [&] { return call(state_, "list_apfs_dir", path_args("/")); }));
  answer(state_, "close_apfs_source");
  for (auto& listing : listings) {
    const CommandReply reply = listing.get();
    // Both outcomes are right, depending on whether the job took its copy before or after the
    // close. What may not happen is a third one, such as a read error from a source closed under
    // the job.
    if (reply.ok)
      EXPECT_THAT(reply.text, testing::HasSubstr(R"("name":"f299")"));
    else
      EXPECT_EQ(reply.text, "No APFS disk or image is currently open.");
  }
}

TEST_F(BuiltImage, OpeningClosingListingAndStagingAtOnce) {
  ImageBuilder builder;
  builder.volume("Data").file("/docs/a.txt", "hello");
  open(builder);
  const std::string no_source = "No APFS disk or image is currently open.";
  // Everything here works on the same state. The saves and the new folder are staged edits, so the
  // overlay is changed while other workers list, preview and replace the source.
  const std::pair<std::string, std::string> calls[] = {
      {"open_apfs_source", open_args(path_)},
      {"list_apfs_dir", path_args("/docs")},
      {"create_apfs_folder", R"({"volumeIndex":0,"parentPath":"/docs","name":"n"})"},
      {"save_apfs_text_file", R"({"volumeIndex":0,"path":"/docs/a.txt","content":"changed"})"},
      {"preview_apfs_file", path_args("/docs/a.txt")},
      {"get_overlay_summary", "{}"},
      {"close_apfs_source", "{}"},
  };
  std::vector<std::future<void>> workers;
  for (const auto& [name, args] : calls) {
    // The name and arguments are copied into the lambda, so a worker does not depend on the loop's
    // bindings, which are gone by the time it runs on.
    workers.push_back(std::async(std::launch::async, [&, name = name, args = args] {
      for (int i = 0; i < 15; ++i) {
        // Finding no source is expected, since another worker keeps closing it. Any other failure
        // counts, except for the folder creation.
        const CommandReply reply = call(state_, name, args);
        // Creating a folder that another round created is refused, and that is fine here.
        if (!reply.ok && reply.text != no_source && name != "create_apfs_folder")
          ADD_FAILURE() << name << ": " << reply.text;
      }
    }));
  }
  // get() waits for the worker and passes on an exception it threw.
  for (auto& worker : workers) worker.get();
  // The last call to finish may have been a close, so the source is opened once more before the
  // final check.
  answer(state_, "open_apfs_source", open_args(path_));
  EXPECT_THAT(answer(state_, "list_apfs_dir", path_args("/docs")), testing::HasSubstr(R"("name":"a.txt")"));
}

TEST_F(BuiltImage, NoDriveStartsForASourceThatWasClosedOrReplaced) {
  ImageBuilder builder;
  builder.volume("Data").file("/a.txt", "a");
  open(builder);
  const std::string start_args = R"({"volumeIndex":0,"snapshot":null,"port":0,"requireAuth":false})";

  // A start whose job copied the source just before the close or the reopening, and registers after it.
  for (const char* ending : {"open_apfs_source", "close_apfs_source"}) {
    // Taken before the ending, as a job would do it. The reopening has to be the first of the two
    // endings, because the second round needs an open source to hold; after a close there would be
    // none.
    const HeldSource held = must(state_.source->current_held());
    answer(state_, ending, std::string_view(ending) == "open_apfs_source" ? open_args(path_) : "{}");
    // The job is called directly, with a source that is no longer the current one. Its last
    // argument asks whether the generation held is still current, so reopening the very same file
    // counts as a replacement too.
    const auto late = start_webdav_drive_job(held.source, *state_.drives, 0, std::nullopt, 0, false,
                                             [&] { return state_.source->holds(held.generation); });
    EXPECT_EQ(error_of(late), "The source was closed or replaced before its Virtual Drive could start.") << ending;
    // A refused start must leave nothing in the list of drives.
    EXPECT_EQ(answer(state_, "list_webdav_drives"), "[]") << ending;
  }
}

// A page that started again has lost the passwords it held; the drives that still run give them back, and no other.
TEST_F(BuiltImage, ARunningDriveGivesItsPasswordBackUntilItStops) {
  ImageBuilder builder;
  builder.volume("Data").file("/a.txt", "a");
  open(builder);
  std::vector<std::pair<std::string, std::string>> started;  // id and token
  // A drive started without authentication has a token as well, so both kinds are asked for
  // theirs.
  for (const char* auth : {"true", "false"}) {
    const auto answered = nlohmann::json::parse(
        answer(state_, "start_webdav_drive",
               fmt::format(R"({{"volumeIndex":0,"snapshot":null,"port":0,"requireAuth":{}}})", auth)));
    started.emplace_back(answered["info"]["id"], answered["token"]);
  }
  // The reply is JSON text: a quoted string, or null. That is why it is compared with
  // json_string(token) and not with the bare token.
  const auto token_of = [&](const std::string& id) {
    return answer(state_, "get_webdav_drive_token", fmt::format(R"({{"id":{}}})", json_string(id)));
  };

  for (const auto& [id, token] : started) EXPECT_EQ(token_of(id), json_string(token)) << id;
  EXPECT_NE(started[0].second, started[1].second);
  // An unknown id is answered with null, not with an error.
  EXPECT_EQ(token_of("not-a-drive"), "null");

  // Only the first drive is stopped, so that the second one can show its token is untouched by it.
  answer(state_, "stop_webdav_drive", fmt::format(R"({{"id":{}}})", json_string(started[0].first)));
  EXPECT_EQ(token_of(started[0].first), "null");
  EXPECT_EQ(token_of(started[1].first), json_string(started[1].second));
  // Closing the source ends the drive that still runs, so its token is gone without a stop of its
  // own.
  answer(state_, "close_apfs_source");
  EXPECT_EQ(token_of(started[1].first), "null");
}

/// A disk in memory whose reads wait while it is held, to stop a job at a chosen point.
class HeldDisk final : public BlockSource {
 public:
  // A new disk is not held, so a container can be opened on it before hold(true) is called.
  explicit HeldDisk(Bytes bytes) : inner_(std::move(bytes)) {}

  uint64_t size() const override { return inner_.size(); }
  uint32_t sector_size() const override { return inner_.sector_size(); }
  std::string_view kind_name() const override { return inner_.kind_name(); }
  // Counts itself as waiting and announces that before it waits. When the disk is not held, the
  // wait returns at once without giving up the mutex, and the count is back down before another
  // thread can see it; so a_read_waits() does not take a passing read for a stopped one. The inner
  // read also runs under the mutex, one read at a time.
  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --waiting_;
    return inner_.read_at(offset, buffer);
  }

  // The flag changes under the mutex, so a read that is about to wait cannot miss the change.
  // notify_all is needed because stopped reads and a_read_waits() share one condition variable,
  // and waking a single waiter could pick the wrong one.
  void hold(bool held) {
    const std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  // Returns as soon as a read is stopped, or false after ten seconds, so a start that does not
  // read the disk cannot block the test here for good.
  bool a_read_waits() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ > 0; });
  }

 private:
  test::MemorySource inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Mutable, like the mutex and the condition variable, because read_at() is const and has to
  // change it.
  mutable int waiting_ = 0;
  bool held_ = false;
};

TEST(DriveStart, ACloseWhileTheStartReadsTheVolumeLeavesNoDrive) {
  ImageBuilder builder;
  builder.volume("Data").file("/a.txt", "a");
  // The test keeps its own pointer to the disk, so it can hold and release it while the container
  // reads from it.
  const auto disk = std::make_shared<HeldDisk>(builder.build().bytes);
  AppState state;
  auto raw = std::make_shared<RawSource>();
  // Opening the container reads the disk, so it has to come before hold(true), or this thread
  // would wait for itself.
  raw->container = must(Container::open(disk));
  state.source->replace(RawActiveSource{std::move(raw), nullptr});

  disk->hold(true);
  // Runs on its own thread because the call is going to stop inside a read, and this thread has to
  // close the source meanwhile.
  std::future<CommandReply> started = std::async(std::launch::async, [&] {
    return call(state, "start_webdav_drive", R"({"volumeIndex":0,"snapshot":null,"port":0,"requireAuth":false})");
  });
  ASSERT_TRUE(disk->a_read_waits());  // the job has copied the source and is opening the volume
  // Comes while the read is still stopped, so closing may neither wait for the running job nor
  // need the disk. Otherwise the release on the next line would not be reached.
  answer(state, "close_apfs_source");
  // From here the job reads on to its end, and finds the source gone when it wants to register its
  // drive.
  disk->hold(false);
  EXPECT_EQ(started.get().text, "The source was closed or replaced before its Virtual Drive could start.");
  EXPECT_EQ(answer(state, "list_webdav_drives"), "[]");
}

TEST_F(BuiltImage, ReopeningKeepsWhatIsStagedAfterTheReplacedSourceGoes) {
  ImageBuilder builder;
  builder.volume("Data").file("/a", "1");
  open(builder);
  answer(state_, "save_apfs_text_file", R"({"volumeIndex":0,"path":"/old.txt","content":"old"})");
  std::optional<ActiveSource> held = must(current_source(state_));  // as a running job holds it

  answer(state_, "open_apfs_source", open_args(path_));
  answer(state_, "save_apfs_text_file", R"({"volumeIndex":0,"path":"/new.txt","content":"kept"})");
  // Lets go of the replaced source after the new one already has a staged file. Whatever is
  // cleaned up along with the old source must not reach the overlay of the new one.
  held.reset();
  EXPECT_THAT(answer(state_, "preview_apfs_file", path_args("/new.txt")), testing::HasSubstr(R"("text":"kept")"));
  // What was staged before the reopening belonged to the replaced source and is gone.
  EXPECT_EQ(answer(state_, "list_apfs_dir", path_args("/")).find("old.txt"), std::string::npos);
}

TEST(OpenImage, NoExportOrApplyWritesIntoIt) {
  TempFolder folder;
  ImageBuilder builder;
  // The name is chosen to collide: a sparse bundle keeps its data in a folder called "bands", so
  // exporting this file into the bundle would land on it.
  builder.volume("Data").file("/bands", "not a band");
  write_sparse_bundle(folder / "disk.sparsebundle", builder.build().bytes);
  const Tree before = tree_of(folder / "disk.sparsebundle");
  AppState state;
  answer(state, "open_apfs_source", open_args(folder / "disk.sparsebundle"));
  // The staged file has the name of the bundle's own Info.plist, which applying the overlay into
  // the bundle would replace.
  answer(state, "save_apfs_text_file", R"({"volumeIndex":0,"path":"/Info.plist","content":"x"})");

  const std::string bundle = json_string((folder / "disk.sparsebundle").string());
  EXPECT_NE(error(state, "export_apfs_path",
                  fmt::format(R"({{"volumeIndex":0,"apfsPath":"/bands","destDir":{},"verifySha256":false}})", bundle)),
            "");
  EXPECT_NE(error(state, "apply_overlay_to_dir", fmt::format(R"({{"destDir":{}}})", bundle)), "");
  // An error alone would not be enough: a write refused halfway could already have left something
  // behind, so the whole tree is compared.
  EXPECT_EQ(tree_of(folder / "disk.sparsebundle"), before);
}

TEST(OpenImage, AnExportOfAFileNamedLikeTheImageDoesNotReplaceIt) {
  TempFolder folder;
  ImageBuilder builder;
  // The file inside the image is named like the image, so exporting it into the folder of the
  // image would put it exactly there.
  builder.volume("Data").file("/disk.img", "replacement");
  builder.build().save(folder / "disk.img");
  const std::string before = sha256_of_file(folder / "disk.img");
  AppState state;
  answer(state, "open_apfs_source", open_args(folder / "disk.img"));
  EXPECT_NE(error(state, "export_apfs_path",
                  fmt::format(R"({{"volumeIndex":0,"apfsPath":"/disk.img","destDir":{},"verifySha256":true}})",
                              json_string(folder.path().string()))),
            "");
  EXPECT_EQ(sha256_of_file(folder / "disk.img"), before);
}

// Every write into a host folder asks before it replaces anything there, in one round trip: refused, it is sent again
// as a dry run, whose plan the page shows whole and hands back as the agreement. The agreement covers that folder as it
// was then and the files that it listed, and nothing else.
TEST(HostWrites, ReplaceOnlyWhatThePersonAgreedToInTheFolderTheyWereShown) {
  namespace fs = std::filesystem;
  // Seven names, because a refusal names just five: the plan must hold more than the refusal
  // shows.
  const std::vector<std::string> names = {"f1", "f2", "f3", "f4", "f5", "f6", "f7"};
  // One kind of write, described so that a single loop can run all of them through the same
  // questions and answers.
  struct Write {
    std::string name;
    std::string command;
    std::string members;  ///< Of the call's arguments, without the consent.
    fs::path destination;
    std::vector<std::string> existing;  ///< Below the destination: what is there when the person is asked.
    std::string late;                   ///< What the write also writes, and arrives only after the question.
  };
  TempFolder folder;
  // Puts the prefix before each name: "d/" with "f1" gives "d/f1", the place a file has below the
  // destination when the folder d itself is copied.
  const auto in_folder = [](const std::string& prefix, const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const std::string& file : files) paths.push_back(prefix + file);
    return paths;
  };
  const auto json_path = [](const fs::path& path) { return json_string(path.string()); };
  // Opens what the write copies from, and answers the write.
  std::vector<std::pair<std::function<void(AppState&)>, Write>> writes;

  {
    ImageBuilder builder;
    VolumeBuilder& volume = builder.volume("Data");
    for (const std::string& name : names) volume.file("/d/" + name, "from the image");
    volume.file("/d/late.txt", "from the image");
    builder.build().save(folder / "disk.img");
  }
  const auto open_image = [&](AppState& state) { answer(state, "open_apfs_source", open_args(folder / "disk.img")); };
  // Exporting the folder /d creates a d below the destination, hence the prefix on the paths
  // expected there.
  writes.emplace_back(open_image,
                      Write{"export", "export_apfs_path",
                            fmt::format(R"("volumeIndex":0,"apfsPath":"/d","destDir":{},"verifySha256":false)",
                                        json_path(folder / "export")),
                            folder / "export", in_folder("d/", names), "d/late.txt"});
  // Applying writes the staged paths from the root of the volume, so /f1 lands directly in the
  // destination and the names need no prefix.
  writes.emplace_back(
      [&](AppState& state) {
        open_image(state);
        for (const std::string& name : names) {
          answer(state, "save_apfs_text_file",
                 fmt::format(R"({{"volumeIndex":0,"path":"/{}","content":"from the image"}})", name));
        }
        answer(state, "save_apfs_text_file", R"({"volumeIndex":0,"path":"/late.txt","content":"from the image"})");
      },
      Write{"apply", "apply_overlay_to_dir", fmt::format(R"("destDir":{})", json_path(folder / "apply")),
            folder / "apply", names, "late.txt"});
  for (const std::string& name : names) write_text(folder / "chosen/d" / name, "from the image");
  write_text(folder / "chosen/d/late.txt", "from the image");
  // Here the opened source is itself a host folder, and the destination lies within it: /in of the
  // volume is host/in on disk, so the import writes real files at once.
  writes.emplace_back(
      [&](AppState& state) {
        fs::create_directories(folder / "host/in");
        answer(state, "open_apfs_source", open_args(folder / "host"));
      },
      Write{"import", "import_files_to_apfs",
            fmt::format(R"("volumeIndex":0,"destDir":"/in","hostPaths":[{}])", json_path(folder / "chosen/d")),
            folder / "host/in", in_folder("d/", names), "d/late.txt"});
  writes.emplace_back([&](AppState& state) { answer(state, "open_apfs_source", open_args(folder / "chosen")); },
                      Write{"export from a host folder", "export_apfs_path",
                            fmt::format(R"("volumeIndex":0,"apfsPath":"/d","destDir":{},"verifySha256":false)",
                                        json_path(folder / "host export")),
                            folder / "host export", in_folder("d/", names), "d/late.txt"});
  // The kit copies from no source, so there is nothing to open. Two of the files it writes are
  // there beforehand, and the third arrives late.
  writes.emplace_back([](AppState&) {}, Write{"kit",
                                              "create_portable_access_kit",
                                              fmt::format(R"("destDir":{})", json_path(folder / "kit")),
                                              folder / "kit",
                                              {"README-Brackwen.md", "Open-APFS-Windows.ps1"},
                                              "open-apfs-linux.sh"});

  for (const auto& [open, planned] : writes) {
    const Write& write = planned;  // A lambda may not capture a structured binding.
    SCOPED_TRACE(write.name);
    AppState state;
    open(state);
    // The consent has to begin with a comma, because it follows the members inside the same
    // braces.
    const auto send = [&](std::string_view consent) {
      return call(state, write.command, fmt::format("{{{}{}}}", write.members, consent));
    };
    for (const std::string& path : write.existing) write_text(write.destination / path, "the user's");
    const Tree before = tree_of(write.destination);

    // Sent without any consent, the write is refused with the number of files in the way: 7 for
    // the copies, 2 for the kit.
    EXPECT_THAT(error(state, write.command, fmt::format("{{{}}}", write.members)),
                testing::StartsWith(fmt::format("{} existing files would be replaced: ", write.existing.size())));
    // The reply to the dry run is the plan itself. It is kept as text and handed back unchanged as
    // the value of "replace" below.
    const std::string plan = answer(state, write.command, fmt::format(R"({{{},"dryRun":true}})", write.members));
    EXPECT_THAT(nlohmann::json::parse(plan)["paths"].get<std::vector<std::string>>(),
                testing::UnorderedElementsAreArray(write.existing))
        << "the whole list, past the five names that a refusal shows";
    EXPECT_EQ(tree_of(write.destination), before) << "neither writes anything";

    // Agreed, what was listed is replaced, and what arrived after the question is kept and named.
    write_text(write.destination / write.late, "the user's, new since");
    const CommandReply agreed = send(fmt::format(R"(,"replace":{})", plan));
    EXPECT_THAT(agreed.text, testing::HasSubstr(write.late));
    EXPECT_THAT(agreed.text, testing::HasSubstr("not among the files agreed to be replaced"));
    EXPECT_EQ(read_text(write.destination / write.late), "the user's, new since");
    // Checks just that the old text is gone, since the kit writes content of its own and not "from
    // the image".
    for (const std::string& path : write.existing) EXPECT_NE(read_text(write.destination / path), "the user's") << path;

    // The same agreement, once the destination's path leads to another folder that holds the same names.
    const fs::path elsewhere = write.destination.string() + " elsewhere";
    for (const std::string& path : write.existing) write_text(elsewhere / path, "the user's");
    const Tree elsewhere_before = tree_of(elsewhere);
    // The real folder is moved aside and a link takes its place. The path reads the same as in the
    // plan but leads to another folder, which holds the same names; neither the path nor the names
    // can tell the two apart.
    fs::rename(write.destination, write.destination.string() + " moved");
    fs::create_directory_symlink(elsewhere, write.destination);
    const CommandReply swapped = send(fmt::format(R"(,"replace":{})", plan));
    EXPECT_FALSE(swapped.ok);
    EXPECT_THAT(swapped.text, testing::HasSubstr("is no longer the folder in which replacing was agreed to"));
    EXPECT_EQ(tree_of(elsewhere), elsewhere_before) << "nothing is written there";

    // Consent is the agreement handed back, never a flag.
    EXPECT_THAT(send(R"(,"replace":true)").text, testing::StartsWith("invalid args `replace`"));
  }
}

// A temporary name is taken only where nothing is, so a file of the user's under one (a browser's download in
// progress, say) is never touched by any write, and no temporary file is left.
TEST(TemporaryNames, AUsersFileUnderOneSurvivesEveryWrite) {
  namespace fs = std::filesystem;
  TempFolder folder;
  ImageBuilder builder;
  builder.volume("Data").file("/x", "from the image");
  builder.build().save(folder / "disk.img");
  write_text(folder / "host/x", "from the host folder");
  write_text(folder / "chosen/x", "chosen to import");

  const auto path_of = [](const fs::path& path) { return json_string(path.string()); };
  AppState state;
  // One kind of write together with the files planted under the temporary names it might use.
  struct Case {
    std::string what;
    fs::path dir;
    std::vector<std::string_view> planted;
    std::function<void(const fs::path&)> write;
    std::string x;  ///< What the write puts at "x".
  };
  // The order matters, because all cases share one state. "apply" stages its file on the image
  // that "image export" opened, and the import, copy and save work on the host folder that
  // "host-mounted export" opened.
  const std::vector<Case> cases = {
      {"image export",
       folder / "export",
       {"x.part"},
       [&](const fs::path& dir) {
         answer(state, "open_apfs_source", open_args(folder / "disk.img"));
         answer(state, "export_apfs_path",
                fmt::format(R"({{"volumeIndex":0,"apfsPath":"/x","destDir":{},"verifySha256":true}})", path_of(dir)));
       },
       "from the image"},
      {"apply",
       folder / "apply",
       {"x.part"},
       [&](const fs::path& dir) {
         // On an opened image a save is only staged, so it is the apply that writes x into the
         // folder. In the host-mounted save below, the save itself writes the file.
         answer(state, "save_apfs_text_file", R"({"volumeIndex":0,"path":"/x","content":"staged"})");
         answer(state, "apply_overlay_to_dir", fmt::format(R"({{"destDir":{}}})", path_of(dir)));
       },
       "staged"},
      {"clone",
       folder / "clone",
       {"x.part"},
       [&](const fs::path& dir) {
         answer(state, "clone_apfs_image",
                fmt::format(R"({{"sourcePath":{},"destPath":{},"verifySha256":false}})", path_of(folder / "disk.img"),
                            path_of(dir / "x")));
       },
       ""},
      {"host-mounted export",
       folder / "mounted-export",
       {"x.part"},
       [&](const fs::path& dir) {
         answer(state, "open_apfs_source", open_args(folder / "host"));
         answer(state, "export_apfs_path",
                fmt::format(R"({{"volumeIndex":0,"apfsPath":"/x","destDir":{},"verifySha256":false}})", path_of(dir)));
       },
       "from the host folder"},
      {"host-mounted import",
       folder / "host/import",
       {"x.part"},
       [&](const fs::path&) {
         answer(
             state, "import_files_to_apfs",
             fmt::format(R"({{"volumeIndex":0,"destDir":"/import","hostPaths":[{}]}})", path_of(folder / "chosen/x")));
       },
       "chosen to import"},
      {"host-mounted copy",
       folder / "host/copy",
       {"x.part"},
       [&](const fs::path&) {
         answer(state, "transfer_apfs_entries",
                R"({"volumeIndex":0,"sources":["/x"],"destDir":"/copy","mode":"copy"})");
       },
       "from the host folder"},
      {"host-mounted save",
       folder / "host/save",
       {"x.part", "x.vriskpart"},
       [&](const fs::path&) {
         answer(state, "save_apfs_text_file", R"({"volumeIndex":0,"path":"/save/x","content":"saved"})");
       },
       "saved"},
      {"portable kit",
       folder / "kit",
       {"README-Brackwen.md.part", "open-apfs-linux.sh.part"},
       [&](const fs::path& dir) {
         answer(state, "create_portable_access_kit", fmt::format(R"({{"destDir":{}}})", path_of(dir)));
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Planting comes first and also creates the folder of the case, which the import, copy and
    // save need as an existing place in the mounted folder.
    for (const std::string_view name : c.planted) write_text(c.dir / name, fmt::format("the user's {}", name));
    const Tree expected = tree_of(c.dir);
    c.write(c.dir);
    // Not const, because the lookup of "x" below adds an empty entry when the write made none.
    // That entry then fails the comparison, and is dropped again by erase_if.
    Tree after = tree_of(c.dir);
    if (!c.x.empty()) {
      EXPECT_EQ(after["x"], c.x);
    }
    // Takes out what the write added, so that just the planted files are compared with their
    // earlier content.
    std::erase_if(after, [&](const auto& entry) { return !expected.contains(entry.first); });
    EXPECT_EQ(after, expected) << "every file of the user's is as it was";
    // Counts what is there in total, which would reveal a temporary file under some other name.
    // The save has 2 planted files and writes 1, so 3 remain; the kit has 2 and writes 3, so 5
    // remain.
    EXPECT_EQ(tree_of(c.dir).size(), expected.size() + (c.what == "portable kit" ? 3 : 1)) << "nothing else is left";
  }
}

TEST(Clone, WritesTheExpandedDiskAndItsDigest) {
  TempFolder folder;
  ImageBuilder builder;
  builder.volume("Data").file("/a", "1");
  const Image image = builder.build();
  // The source is a wrapped disk image and not a raw one, so a plain copy of its bytes would not
  // give the expected size or digest.
  save_bytes(folder / "disk.dmg", wrap_in_udif(image.bytes));
  write_text(folder / "out" / "disk.raw.part", "left over");

  const auto summary = clone_image((folder / "disk.dmg").string(), (folder / "out/disk.raw").string(), true);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->bytes_copied, image.bytes.size());
  // The digest reported is checked against one computed anew from the file that was written.
  EXPECT_EQ(summary->sha256, sha256_of_file(folder / "out/disk.raw"));
  EXPECT_EQ(std::filesystem::file_size(folder / "out/disk.raw"), image.bytes.size());
  EXPECT_EQ(read_text(folder / "out/disk.raw.part"), "left over") << "not ours to remove: it may be a download";
  // Without verification no digest is reported, so the field is empty and not a digest of
  // something else.
  EXPECT_FALSE(clone_image((folder / "disk.dmg").string(), (folder / "no-digest").string(), false)->sha256);
}

TEST(Clone, RefusesToWriteOntoWhatItReadsOrOntoADevice) {
  TempFolder folder;
  ImageBuilder builder;
  builder.volume("Data").file("/a", "1");
  const Image image = builder.build();
  image.save(folder / "disk.img");
  write_sparse_bundle(folder / "disk.sparsebundle", image.bytes);
  std::filesystem::create_symlink(folder / "disk.img", folder / "alias.img");
  image.save(folder / "open.img");
  // The source carries the temporary name that belongs to the destination next.img, so a clone
  // that wrote there first would destroy what it reads.
  image.save(folder / "next.img.part");

  const std::string disk = (folder / "disk.img").string();
  const std::string bundle = (folder / "disk.sparsebundle").string();
  // Stands for an image that is open elsewhere, which is neither the source nor named by it.
  const ProtectedPath open(folder / "open.img");
  // The destinations are, in turn, the source itself, a link to it, a name whose temporary file is
  // the source, two parts inside the source bundle, a device, and the protected image.
  const std::pair<std::string, std::string> refused[] = {
      {disk, disk},
      {disk, (folder / "alias.img").string()},
      {(folder / "next.img.part").string(), (folder / "next.img").string()},
      {bundle, bundle + "/bands/0"},
      {bundle, bundle + "/Info.plist"},
      {disk, "/dev/null"},
      {disk, (folder / "open.img").string()},
  };
  for (const auto& [source, dest] : refused) {
    const auto clone = clone_image(source, dest, false, nullptr, open);
    EXPECT_FALSE(clone) << dest;
  }
  // All these images were saved from the same bytes, so comparing digests shows that neither was
  // written to.
  EXPECT_EQ(sha256_of_file(folder / "disk.img"), sha256_of_file(folder / "open.img"));
  // A refusal has to come before the temporary file is created, since even that would be a write
  // into the bundle.
  EXPECT_EQ(tree_of(folder / "disk.sparsebundle").count("bands/0.part"), 0U);
  EXPECT_EQ(sha256_of_file(folder / "next.img.part"), sha256_of_file(folder / "open.img"));
  EXPECT_FALSE(std::filesystem::exists(folder / "next.img"));
}

TEST(Clone, TheOpenImageIsNeverTheDestination) {
  TempFolder folder;
  ImageBuilder builder;
  builder.volume("Data").file("/a", "1");
  const Image image = builder.build();
  image.save(folder / "open.img");
  // The source of the clone is another file, so it is the image opened in the state, and not the
  // clone's own source, that rules the destination out.
  image.save(folder / "other.img");
  AppState state;
  answer(state, "open_apfs_source", open_args(folder / "open.img"));
  EXPECT_THAT(
      error(state, "clone_apfs_image",
            fmt::format(R"({{"sourcePath":{},"destPath":{},"verifySha256":false}})",
                        json_string((folder / "other.img").string()), json_string((folder / "open.img").string()))),
      testing::StartsWith("Cannot write a clone onto the disk or image it reads"));
  // The open image can still be listed after the refusal.
  EXPECT_THAT(answer(state, "list_apfs_dir", path_args("/")), testing::HasSubstr(R"("name":"a")"));
}

}  // namespace
}  // namespace brackwen::test
