#include <functional>

#include "app/overlay/overlay_fixture.h"
#include "brackwen-platform/folder_writes.h"
#include "support/consent.h"

namespace brackwen::test {
namespace {

namespace fs = std::filesystem;

/// While it lives, the `nth` file to take its name from now fails to: something else takes the name just before.
class FailingCommit {
 public:
  explicit FailingCommit(int nth) : left_(nth) {
    AtomicFile::set_before_commit_for_testing([this](const OpenFolder& folder, std::string_view name) {
      if (inside_ || --left_ != 0) return;
      inside_ = true;
      (void)write_file_into(folder, name, bytes_of(std::string_view("in the way")), Existing::Keep);
      inside_ = false;
    });
  }
  FailingCommit(const FailingCommit&) = delete;
  FailingCommit& operator=(const FailingCommit&) = delete;
  ~FailingCommit() { AtomicFile::set_before_commit_for_testing({}); }

  bool failed() const { return left_ <= 0; }

 private:
  int left_;
  bool inside_ = false;
};

/// Everything that the user can see of the overlay: listings, details and content of each file, the summary, and the
/// tree that apply writes.
std::vector<std::string> all_that_shows(const StagingArea& staging) {
  std::vector<std::string> shown;
  for (const char* folder : {"/", "/d", "/v"}) {
    for (const std::string& name : listing_of(staging, folder)) shown.push_back(fmt::format("{}: {}", folder, name));
  }
  for (const char* path : {"/d/a.txt", "/d/c.txt", "/s.txt", "/v/x.txt"}) {
    const auto details = staging->staged_details(staging.volume, path);
    const auto content = staging->staged_content(staging.volume, path);
    const std::string bytes =
        content ? read_text(must(*content).host_path) : text_of(must(staging.volume.read_file(path)));
    const uint64_t size = details ? must(*details).entry.size_bytes : bytes.size();
    shown.push_back(fmt::format("{}: {} bytes '{}'", path, size, bytes));
  }
  for (const std::string& change : changes_of(*staging)) shown.push_back("summary: " + change);
  TempFolder out;
  must(staging->apply(out / "applied", ProtectedPath()));
  for (const auto& [path, content] : tree_of(out / "applied"))
    shown.push_back(fmt::format("apply: {} {}", path, content));
  return shown;
}

// A change that fails part way, however far it got, leaves what the user sees as it was: also the content of a staged
// file that it was replacing, and of those that it was carrying along.
TEST(FailedChange, LeavesTheOverlayAsItWasContentIncluded) {
  ImageBuilder builder;
  builder.volume("Data").file("/v/x.txt", "volume x");
  StagingArea staging(open_container(builder));
  must(staging->create_folder(staging.volume, "/", "d"));
  must(staging->save_text(staging.volume, "/d/a.txt", "staged a"));
  must(staging->save_text(staging.volume, "/d/c.txt", "staged c"));
  must(staging->save_text(staging.volume, "/s.txt", "staged s"));
  must(staging->save_text(staging.volume, "/v/x.txt", "staged x"));
  const std::vector<std::string> before = all_that_shows(staging);

  TempFolder host;
  write_text(host / "d/a.txt", "imported a");
  write_text(host / "d/b.txt", "imported b");
  write_text(host / "s.txt", "imported s");
  write_text(host / "t.txt", "imported t");
  const auto import = [&](std::vector<std::string> chosen) {
    return [&staging, chosen = std::move(chosen)] {
      const auto run = [&](const ReplaceConsent& consent) {
        return staging->import(staging.volume, "/", chosen, consent);
      };
      return run(agreed_to(run));
    };
  };
  const auto transfer = [&](const char* source, const char* dest, const char* mode) {
    return [&staging, source, dest, mode] {
      return staging->transfer(staging.volume, std::vector{std::string(source)}, dest, mode);
    };
  };
  const struct {
    const char* change;
    std::function<TextResult<MutationResult>()> make;
    int failing_commit;
  } cases[] = {
      {"save over a staged file", [&] { return staging->save_text(staging.volume, "/s.txt", "saved s"); }, 1},
      {"save over a staged file that stands over the volume's",
       [&] { return staging->save_text(staging.volume, "/v/x.txt", "saved x"); }, 1},
      {"import replacing a staged file, failing after it", import({(host / "d").string()}), 2},
      {"import replacing a staged file, failing at its first file", import({(host / "d").string()}), 1},
      {"import of files, one replacing", import({(host / "s.txt").string(), (host / "t.txt").string()}), 2},
      {"copy of a folder of staged files", transfer("/d", "/v", "copy"), 2},
      {"move of a folder of staged files", transfer("/d", "/v", "move"), 2},
      {"duplicate of a staged file", transfer("/s.txt", "/", "duplicate"), 1},
      {"rename of a folder of staged files", [&] { return staging->rename(staging.volume, "/d", "e"); }, 2},
      {"rename of a folder of the volume", [&] { return staging->rename(staging.volume, "/v", "w"); }, 1},
  };
  for (const auto& [change, make, failing_commit] : cases) {
    {
      const FailingCommit failing(failing_commit);
      EXPECT_THAT(error_of(make()), testing::Not(testing::IsEmpty())) << change;
      EXPECT_TRUE(failing.failed()) << change;
    }
    EXPECT_EQ(all_that_shows(staging), before) << change;
  }

  // The same changes, let through, each replace or carry the staged content as they should.
  must(import({(host / "d").string()})());
  EXPECT_EQ(staged_text(*staging, "/d/a.txt"), "imported a");
  EXPECT_EQ(staged_text(*staging, "/d/c.txt"), "staged c");
  must(staging->save_text(staging.volume, "/s.txt", "saved s"));
  must(staging->rename(staging.volume, "/d", "e"));
  EXPECT_EQ(staged_text(*staging, "/e/a.txt"), "imported a");
  EXPECT_THAT(changes_of(*staging),
              testing::ElementsAre("/e mkdir", "/e/a.txt renamed (10) <- /d/a.txt", "/e/b.txt renamed (10) <- /d/b.txt",
                                   "/e/c.txt renamed (8) <- /d/c.txt", "/s.txt modified (7)", "/v/x.txt modified (8)"));
  // Nothing is left in the staging area but the copies that the changes refer to, and what got in their way.
  Tree copies = tree_of(staging->staging_dir());
  std::erase_if(copies, [](const auto& entry) { return entry.second == "<folder>" || entry.second == "in the way"; });
  EXPECT_EQ(copies.size(), 5U);
}

}  // namespace
}  // namespace brackwen::test
