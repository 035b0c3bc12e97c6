#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "brackwen-base/bytes.h"
#include "commands.h"
#include "support/host_files.h"
#include "support/image_builder/image_builder.h"

// What a full disk, a read that fails half way and a process killed half way leave behind, for every command that
// writes to the host: never a partial file under a final name, every file that was there before as it was, and the
// failure reported.

namespace brackwen::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint64_t kFullAt = 64 * 1024;  // The disk is full once a file reaches this size.
constexpr uint64_t kLarge = 3 * kMiB;    // Three copy chunks: a read can fail after the first.
constexpr uint64_t kHuge = 128 * kMiB;   // Long enough to write that a kill lands in the middle.
constexpr std::string_view kEarlier = "earlier";

std::string args(std::string_view json_members) { return fmt::format("{{{}}}", json_members); }

std::string path_json(const fs::path& path) { return json_string(path.string()); }

/// An open image, and a host folder `out_` for the earlier files that a failure must leave as they were.
class Failures : public testing::Test {
 protected:
  void open(const ImageBuilder& builder) {
    image_ = builder.build();
    image_.save(image_path_);
    answer(state_, "open_apfs_source", args("\"path\":" + path_json(image_path_)));
  }

  void open_host_folder(const fs::path& folder) {
    answer(state_, "open_apfs_source", args("\"path\":" + path_json(folder)));
  }

  /// Writes `kEarlier` to each, and returns the tree of `out_` as it then is.
  Tree earlier_files(std::initializer_list<std::string_view> relative_paths) {
    fs::create_directories(out_);
    for (const std::string_view path : relative_paths) write_text(out_ / path, kEarlier);
    return tree_of(out_);
  }

  // The earlier files are there to be replaced: what a failure must keep is what the user agreed to replace.
  std::string export_args(std::string_view apfs_path) {
    return agreed("export_apfs_path", fmt::format(R"("volumeIndex":0,"apfsPath":{},"destDir":{},"verifySha256":true)",
                                                  json_string(apfs_path), path_json(out_)));
  }

  /// The call's members with the agreement to what its dry run plans to replace, as the page sends it.
  std::string agreed(std::string_view command, const std::string& members) {
    return agreed_with(answer(state_, command, args(members + R"(,"dryRun":true)")), members);
  }
  static std::string agreed_with(const std::string& plan, const std::string& members) {
    return args(members + R"(,"replace":)" + plan);
  }

  std::string clone_args(const fs::path& source, const fs::path& dest) const {
    return args(
        fmt::format(R"("sourcePath":{},"destPath":{},"verifySha256":true)", path_json(source), path_json(dest)));
  }

  std::string save_args(std::string_view path, std::string_view content) const {
    return args(fmt::format(R"("volumeIndex":0,"path":{},"content":{})", json_string(path), json_string(content)));
  }

  std::string apply_members() const { return "\"destDir\":" + path_json(out_); }
  std::string apply_args() { return agreed("apply_overlay_to_dir", apply_members()); }

  void import(const fs::path& host_path, std::string_view dest_dir = "/") {
    answer(state_, "import_files_to_apfs",
           args(fmt::format(R"("volumeIndex":0,"destDir":{},"hostPaths":[{}])", json_string(dest_dir),
                            path_json(host_path))));
  }

  AppState state_;
  TempFolder folder_;
  fs::path image_path_ = folder_ / "disk.img";
  fs::path out_ = folder_ / "out";
  Image image_;
};

std::string noise_text(uint64_t size) {
  const Bytes bytes = Content::noise(size).bytes();
  return {bytes.begin(), bytes.end()};
}

VolumeBuilder& add_large_files(ImageBuilder& builder) {
  return builder.volume("Data")
      .file("/big.bin", Content::noise(kLarge))
      .file("/docs/a.txt", "a")
      .file("/docs/big.bin", Content::noise(kLarge, 1))
      .file("/docs/z.txt", "z");
}

TEST_F(Failures, OnAFullDiskAnExportOrACloneKeepsTheEarlierFileAndSaysSo) {
  ImageBuilder builder;
  add_large_files(builder);
  open(builder);
  const Tree before = earlier_files({"big.bin", "clone.img", "docs/big.bin"});
  {
    const FileSizeLimit full(kFullAt);
    EXPECT_THAT(error(state_, "export_apfs_path", export_args("/big.bin")), testing::HasSubstr("I/O error"));
    EXPECT_NE(error(state_, "clone_apfs_image", clone_args(image_path_, out_ / "clone.img")), "");
    // In a tree too: the export ends there, saying what it wrote before.
    EXPECT_THAT(error(state_, "export_apfs_path", export_args("/docs")),
                testing::AllOf(testing::HasSubstr("'docs/big.bin' could not be written in "),
                               testing::HasSubstr("Written before the write stopped: 0 files (0 bytes) and 1 folder")))
        << "the folder lists big.bin first";
  }
  EXPECT_EQ(tree_of(out_), before);
}

TEST_F(Failures, OnAFullDiskASavedTextKeepsItsEarlierContent) {
  ImageBuilder builder;
  builder.volume("Data").file("/note.txt", "on the image");
  open(builder);
  answer(state_, "save_apfs_text_file", save_args("/note.txt", kEarlier));
  const std::string staged = answer(state_, "get_overlay_summary");
  const fs::path host = folder_ / "host";
  write_text(host / "note.txt", kEarlier);
  const Tree host_before = tree_of(host);
  {
    const FileSizeLimit full(kFullAt);
    EXPECT_NE(error(state_, "save_apfs_text_file", save_args("/note.txt", std::string(2 * kFullAt, 'x'))), "");
    EXPECT_EQ(answer(state_, "get_overlay_summary"), staged);
    EXPECT_EQ(answer(state_, "apply_overlay_to_dir", apply_args()), "1");

    open_host_folder(host);
    EXPECT_THAT(error(state_, "save_apfs_text_file", save_args("/note.txt", std::string(2 * kFullAt, 'x'))),
                testing::StartsWith("Dosya yazılamadı: "));
  }
  EXPECT_EQ(tree_of(out_), (Tree{{"note.txt", std::string(kEarlier)}}));
  EXPECT_EQ(tree_of(host), host_before);
}

TEST_F(Failures, AnApplyStopsAtTheFileThatCannotBeWrittenOrReadAndKeepsWhatCameBefore) {
  const fs::path staged = folder_ / "staged";
  write_text(staged / "a.txt", "a");
  write_text(staged / "m.bin", noise_text(2 * kFullAt));
  write_text(staged / "z.txt", "z");
  const Tree before = earlier_files({"staged/m.bin"});
  Tree expected = before;
  expected["staged/a.txt"] = "a";
  ImageBuilder builder;
  builder.volume("Data");
  open(builder);
  import(staged);

  for (const bool disk_full : {true, false}) {
    SCOPED_TRACE(disk_full ? "the disk is full" : "a staged copy is gone");
    if (!disk_full) {
      const fs::path staging = nlohmann::json::parse(answer(state_, "get_overlay_summary"))["stagingDir"];
      for (const auto& entry : fs::recursive_directory_iterator(staging)) {
        if (entry.path().filename() == "m.bin") fs::remove(entry.path());
      }
    }
    {
      const std::optional<FileSizeLimit> full =
          disk_full ? std::optional<FileSizeLimit>(std::in_place, kFullAt) : std::nullopt;
      EXPECT_NE(error(state_, "apply_overlay_to_dir", apply_args()), "");
    }
    EXPECT_EQ(tree_of(out_), expected);
    fs::remove(out_ / "staged" / "a.txt");
  }
}

TEST_F(Failures, AReadThatFailsHalfWayLeavesNoFileUnderItsName) {
  ImageBuilder builder;
  const VolumeBuilder& data = add_large_files(builder);
  const Image image = builder.build();
  // A sparse bundle whose band in the middle of each large file cannot be read, as a failing disk's sectors.
  constexpr uint64_t kBand = 256 * 1024;
  const fs::path bundle = folder_ / "disk.sparsebundle";
  write_sparse_bundle(bundle, image.bytes, {.band_size = kBand});
  for (const std::string_view path : {"/big.bin", "/docs/big.bin"}) {
    const uint64_t start =
        image.layout.volumes[0].extents.at(data.inode_of(path)).front().block * image.layout.block_size;
    const fs::path band = bundle / "bands" / fmt::format("{:x}", (start + kLarge / 2) / kBand);
    fs::remove(band);
    ASSERT_EQ(::mkfifo(band.c_str(), 0600), 0);
  }
  open_host_folder(bundle);
  const Tree before = earlier_files({"big.bin", "docs/big.bin", "clone.img"});

  EXPECT_NE(error(state_, "export_apfs_path", export_args("/big.bin")), "");
  EXPECT_THAT(answer(state_, "export_apfs_path", export_args("/docs")), testing::HasSubstr(R"(["big.bin: )"));

  // A disk image whose third megabyte is stored in a form that cannot be read.
  const Bytes disk = Content::noise(kLarge).bytes();
  const size_t readable_chunks = 2 * kMiB / (64 * 512);
  UdifOptions udif{.chunk_types = std::vector<uint32_t>(readable_chunks, kUdifRaw), .chunk_sectors = 64};
  udif.chunk_types.push_back(0x8000FFFF);
  save_bytes(folder_ / "damaged.dmg", wrap_in_udif(disk, udif));
  EXPECT_NE(error(state_, "clone_apfs_image", clone_args(folder_ / "damaged.dmg", out_ / "clone.img")), "");

  Tree expected = before;
  expected["docs/a.txt"] = "a";
  expected["docs/z.txt"] = "z";
  EXPECT_EQ(tree_of(out_), expected);
}

/// The command probe in a process of its own, which the test can kill.
class ProbeProcess {
 public:
  explicit ProbeProcess(const fs::path& temporary_folder) {
    int input[2], output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    for (const int end : {input[0], input[1], output[0], output[1]}) ::posix_spawn_file_actions_addclose(&actions, end);
    std::vector<std::string> variables{"TMPDIR=" + temporary_folder.string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (!std::string_view(*variable).starts_with("TMPDIR=")) variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = COMMAND_PROBE;
    char* argv[] = {program.data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    if (spawned != 0) throw std::runtime_error("posix_spawn");
  }
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;
  ~ProbeProcess() {
    kill();
    ::close(input_);
    ::close(output_);
  }

  void send(std::string_view command, std::string_view arguments) {
    const std::string line = fmt::format(R"({{"cmd":"{}","args":{}}})", command, arguments) + "\n";
    if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("write");
  }

  std::string read_line() {
    std::string line;
    char c = 0;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

/// Waits until `done` holds, for at most a minute.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

/// The names of the files in `folder` that have at least `size` bytes.
std::set<fs::path> files_of_size(const fs::path& folder, uint64_t size) {
  std::set<fs::path> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file(ignored) && entry.file_size(ignored) >= size) names.insert(entry.path().filename());
  }
  return names;
}

TEST_F(Failures, AKilledExportCloneOrSaveLeavesTheEarlierFileAndTheNextRunCompletes) {
  ImageBuilder builder;
  builder.volume("Data").sparse_file("/huge.bin", kHuge);
  open(builder);
  const fs::path huge_disk = folder_ / "huge.img";
  std::ofstream(huge_disk).close();
  fs::resize_file(huge_disk, kHuge);
  const fs::path host = folder_ / "host";
  write_text(host / "note.txt", kEarlier);
  earlier_files({"huge.bin", "clone.img"});

  struct Case {
    std::string name;
    std::string open_path;
    std::string command;
    std::string arguments;
    fs::path target;  ///< Holds `kEarlier`.
    uint64_t whole_size;
  };
  const Case cases[] = {
      {"export", image_path_, "export_apfs_path", export_args("/huge.bin"), out_ / "huge.bin", kHuge},
      {"clone", image_path_, "clone_apfs_image", clone_args(huge_disk, out_ / "clone.img"), out_ / "clone.img", kHuge},
      {"save", host, "save_apfs_text_file", save_args("/note.txt", std::string(kHuge / 8, 'x')), host / "note.txt",
       kHuge / 8},
  };
  for (const Case& killed : cases) {
    SCOPED_TRACE(killed.name);
    const fs::path folder = killed.target.parent_path();
    const std::set<fs::path> earlier = files_of_size(folder, 0);
    ProbeProcess probe(folder_.path());
    probe.send("open_apfs_source", args("\"path\":" + path_json(killed.open_path)));
    EXPECT_THAT(probe.read_line(), testing::StartsWith(R"({"ok":)"));
    probe.send(killed.command, killed.arguments);
    ASSERT_TRUE(wait_until([&] {
      return std::ranges::any_of(files_of_size(folder, kMiB),
                                 [&](const fs::path& name) { return !earlier.contains(name); });
    }));
    probe.kill();
    // A partial file may stay behind under its temporary name; under the final name is the earlier file or the whole
    // new one.
    const uint64_t size = fs::file_size(killed.target);
    if (size != killed.whole_size) {
      EXPECT_EQ(read_text(killed.target), kEarlier);
    }
  }

  // Leftovers of a killed run are no obstacle to the next.
  answer(state_, "export_apfs_path", export_args("/huge.bin"));
  answer(state_, "clone_apfs_image", clone_args(huge_disk, out_ / "clone.img"));
  EXPECT_EQ(fs::file_size(out_ / "huge.bin"), kHuge);
  EXPECT_EQ(fs::file_size(out_ / "clone.img"), kHuge);
  open_host_folder(host);
  answer(state_, "save_apfs_text_file", save_args("/note.txt", "later"));
  EXPECT_EQ(read_text(host / "note.txt"), "later");
}

TEST_F(Failures, AKilledApplyLeavesOnlyWholeFilesUnderFinalNames) {
  ImageBuilder builder;
  builder.volume("Data").folder("/in");
  open(builder);
  const fs::path staged = folder_ / "staged";
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) write_text(staged / fmt::format("{:03}.bin", i), noise_text(64 * 1024 + i));
  const Tree before = earlier_files({"staged/399.bin"});

  ProbeProcess probe(folder_.path());
  probe.send("open_apfs_source", args("\"path\":" + path_json(image_path_)));
  EXPECT_THAT(probe.read_line(), testing::StartsWith(R"({"ok":)"));
  probe.send("import_files_to_apfs", args(R"("volumeIndex":0,"destDir":"/","hostPaths":[)" + path_json(staged) + "]"));
  EXPECT_THAT(probe.read_line(), testing::StartsWith(R"({"ok":)"));
  probe.send("apply_overlay_to_dir", args(apply_members() + R"(,"dryRun":true)"));
  const std::string planned = probe.read_line();
  const std::string plan = nlohmann::json::parse(planned)["ok"].dump();
  ASSERT_THAT(plan, testing::HasSubstr("staged/399.bin")) << planned;
  probe.send("apply_overlay_to_dir", agreed_with(plan, apply_members()));
  ASSERT_TRUE(wait_until([&] { return fs::exists(out_ / "staged" / "010.bin"); }));
  probe.kill();

  const Tree after = tree_of(out_);
  EXPECT_EQ(after.at("staged/399.bin"), kEarlier);
  const Tree sources = tree_of(staged);
  size_t whole = 0;
  for (const auto& [path, content] : after) {
    if (!path.starts_with("staged/") || path == "staged/399.bin" || content == "<folder>") continue;
    const std::string name = path.substr(std::string_view("staged/").size());
    if (!sources.contains(name)) continue;  // a temporary name
    EXPECT_EQ(content, sources.at(name)) << path;
    ++whole;
  }
  EXPECT_GT(whole, 0U);
  EXPECT_LT(whole, static_cast<size_t>(kFiles));
}

}  // namespace
}  // namespace brackwen::test
