#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "../webdav/dav_client.h"
#include "app/mounted/host_copies.h"
#include "app/mounted/host_reads.h"
#include "app/mounted/host_writes.h"
#include "app/mounted/open_in_system.h"
#include "app/webdav/drive_registry.h"
#include "brackwen-platform/environment.h"
#include "mounted_folder.h"

// A process that may write inside an opened folder exchanges a folder of it with a link to outside, again and again,
// while every host-folder command and the drive work on that place. Nothing outside may ever be read, listed, changed
// or revealed. BRACKWEN_RACE_SECONDS sets how long (2 by default).

namespace brackwen {
namespace {

namespace fs = std::filesystem;
using test::must;
using test::RecordingHost;

constexpr std::string_view kInside = "INSIDE";
constexpr std::string_view kSecret = "SECRET";
constexpr std::string_view kOutsideOnly = "outside-only";

std::chrono::seconds race_duration() {
  const std::optional<std::string> text = environment_variable("BRACKWEN_RACE_SECONDS");
  return std::chrono::seconds(text ? std::atoi(text->c_str()) : 2);
}

/// Writes through a folder held open, so the test itself never follows the link that is swapped in.
void put(int folder, const char* name, std::string_view content) {
  const int file = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0) << name;
  ASSERT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(file);
}

/// Swaps "place" and "spare" as fast as it can: one is the folder, the other a link to outside.
class Swapper {
 public:
  explicit Swapper(const fs::path& volume)
      : thread_([this, place = volume / "place", spare = volume / "spare"] {
          while (!stop_) {
            if (::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
          }
        }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  uint64_t swaps() const { return swaps_; }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<uint64_t> swaps_ = 0;
  std::thread thread_;
};

struct Findings {
  std::vector<std::string> leaks;  ///< The first few.
  uint64_t leak_count = 0;
  uint64_t served_inside = 0;
  uint64_t refused = 0;

  /// Any text that an answer carries, records, bytes and errors alike.
  void check(std::string_view what, std::string_view answer) {
    if (answer.find(kSecret) != answer.npos || answer.find(kOutsideOnly) != answer.npos) {
      ++leak_count;
      if (leaks.size() < 20) leaks.push_back(fmt::format("{}: {}", what, answer.substr(0, 300)));
    }
  }

  template <class T, class Text>
  void check(std::string_view what, const TextResult<T>& result, Text text) {
    if (!result) {
      ++refused;
      return check(what, result.error());
    }
    if constexpr (!std::is_void_v<T>) check(what, text(*result));
  }
};

std::string records_text(const std::vector<EntryRecord>& records) {
  std::string text;
  for (const EntryRecord& record : records) {
    text += fmt::format("{} {} {}\n", record.path, record.size_bytes, record.symlink_target.value_or(""));
    // The inside file of that name holds 6 bytes, the outside one more.
    if (record.name == "inner.txt" && record.size_bytes != kInside.size()) text += kSecret;
  }
  return text;
}

TEST(HostFolderRace, NothingOutsideIsReachedWhileAFolderAndALinkToOutsideSwapPlaces) {
  const test::MountedFolder volume;
  for (const fs::path& folder : {volume.root / "place", volume.outside}) fs::create_directories(folder / "sub");
  test::write_text(volume.outside / "inner.txt", "SECRET-OUTSIDE");
  test::write_text(volume.outside / "victim.txt", "SECRET victim");
  test::write_text(volume.outside / "outside-only.txt", "SECRET");
  test::write_text(volume.outside / "sub/deep.txt", "SECRET deep");
  fs::create_symlink(volume.outside, volume / "spare");
  fs::create_directories(volume / "moved");
  const test::TempFolder exported;
  const test::TempFolder chosen;
  test::write_text(chosen / "imported.txt", "imported");
  const test::Tree outside_before = test::tree_of(volume.outside);

  // The real folder, whichever name it has at the moment.
  const int place = ::open((volume / "place").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(place, 0);
  const auto restore = [&] {
    put(place, "inner.txt", kInside);
    put(place, "victim.txt", "victim");
    ::unlinkat(place, "renamed.txt", 0);
    ::unlinkat(place, "new.txt", 0);
    ::unlinkat(place, "imported.txt", 0);
    ::unlinkat(place, "newdir", AT_REMOVEDIR);
  };

  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(volume.root, 0, "Data", 0, false)).info.port;
  const MountedSource& source = *volume.source;
  const RecordingHost host;
  const auto budget = [](std::string_view) { return 100; };
  Findings found;
  const auto names = [](const std::vector<EntryRecord>& records) { return records_text(records); };
  const auto nothing = [](const auto&) { return std::string(); };
  uint64_t rounds = 0;

  // The race runs for its time, and on until both sides of the swap have been met at least once: on a loaded
  // machine a short run may see the place only one way. The limit keeps a swap that never happens from hanging.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + race_duration();
  const auto limit = deadline + std::chrono::seconds(60);
  const auto go_on = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now < deadline || ((found.served_inside == 0 || found.refused == 0) && now < limit);
  };
  {
    const Swapper swapper(volume.root);
    while (go_on()) {
      ++rounds;
      restore();
      found.check("list", mounted_list_dir(source, 0, "/place"), names);
      found.check("list sub", mounted_list_dir(source, 0, "/place/sub"), names);
      found.check("stat", mounted_stat_entry(source, 0, "/place/inner.txt"),
                  [](const EntryDetails& d) { return records_text({d.entry}); });
      found.check("preview", mounted_preview_read(source, 0, "/place/inner.txt", 0, budget),
                  [](const MountedPreview& p) { return std::string(chars_of(p.bytes)); });
      found.check("search", mounted_search(source, 0, "/place", {}),
                  [&](const SearchResults& r) { return names(r.entries); });
      found.check("space", mounted_analyze_space(source, 0, "/place"),
                  [](const SpaceReport& r) { return fmt::format("{}", r.total_bytes); });
      found.check("export", mounted_export_path(source, 0, "/place", exported.path(), false), nothing);
      found.check("export file", mounted_export_path(source, 0, "/place/inner.txt", exported.path(), true), nothing);
      found.check("copy", mounted_transfer_entries(source, 0, {"/place/inner.txt"}, "/", "copy"), nothing);
      found.check("move", mounted_transfer_entries(source, 0, {"/place/victim.txt"}, "/moved", "move"), nothing);
      found.check("move back", mounted_transfer_entries(source, 0, {"/moved/victim.txt"}, "/place", "move"), nothing);
      found.check("delete", mounted_delete_entry(source, 0, "/place/victim.txt"), nothing);
      restore();
      found.check("rename", mounted_rename_entry(source, 0, "/place/victim.txt", "renamed.txt"), nothing);
      found.check("save", mounted_save_text_file(source, 0, "/place/inner.txt", kInside), nothing);
      found.check("save new", mounted_create_text_file(source, 0, "/place/new.txt", "planted"), nothing);
      found.check("import", mounted_import_files(source, 0, "/place", {chosen / "imported.txt"}), nothing);
      found.check("create folder", mounted_create_folder(source, 0, "/place", "newdir"), nothing);
      found.check("open", open_mounted_entry_in_os(source, 0, "/place/inner.txt", false, host), nothing);

      const test::HttpAnswer file = test::ask(port, "GET", "/place/inner.txt");
      if (file.status == "200 OK" && file.body == kInside) ++found.served_inside;
      found.check("GET", file.status == "200 OK" && file.body != kInside ? "SECRET: " + file.body : file.body);
      found.check("PROPFIND", test::ask(port, "PROPFIND", "/place").body);
      found.check("GET deep", test::ask(port, "GET", "/place/sub/deep.txt").body);
      found.check("folder page", test::ask(port, "GET", "/place/").body);

      // What was exported or copied into the volume came from inside.
      for (const auto& [path, content] : test::tree_of(exported.path())) found.check("exported " + path, content);
      for (const char* copy : {"inner.txt", "inner copy.txt", "inner copy 2.txt"}) {
        if (fs::exists(volume / copy)) found.check("copied", test::read_text(volume / copy));
        fs::remove(volume / copy);
      }
      fs::remove_all(exported.path() / "place");
      fs::remove(exported.path() / "inner.txt");
    }
    RecordProperty("swaps", std::to_string(swapper.swaps()));
    std::cout << "rounds " << rounds << ", swaps " << swapper.swaps() << ", inside files served " << found.served_inside
              << ", refusals " << found.refused << ", leaks " << found.leak_count << "\n";
  }
  ::close(place);

  EXPECT_EQ(found.leaks, std::vector<std::string>{});
  EXPECT_EQ(test::tree_of(volume.outside), outside_before);
  const std::string root = fs::canonical(volume.root).string();
  for (const HostPath& opened : host.opened) EXPECT_TRUE(opened.native().starts_with(root + "/")) << opened;
  // The race was run: the place was reached inside, and refused while it led out.
  EXPECT_GT(found.served_inside, 0U);
  EXPECT_GT(found.refused, 0U);
}

}  // namespace
}  // namespace brackwen
