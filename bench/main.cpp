// The benchmark: the real commands on images from the test image builder, each beside a baseline measured in the same
// run on the same machine. Times are medians of several runs with a warm page cache.
//
//   brackwen-bench [--keep DIR] [--runs N] [--only GROUP,...]
//
// The groups are space, search, audit, listing, export, clone, small, webdav and staging; each measures the
// baselines it needs.
// Without --keep the images go to a temporary folder that is removed at the end.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ranges>
#include <string>

#include "app/commands/app_state.h"
#include "bench/baselines.h"
#include "bench/bench_images.h"
#include "bench/child.h"
#include "brackwen-platform/socket.h"

namespace brackwen::bench {
namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path folder;
  bool keep = false;
  size_t runs = 5;
  std::vector<std::string> only;  ///< Groups to run; empty runs all.

  bool wants(std::string_view group) const { return only.empty() || std::ranges::find(only, group) != only.end(); }
};

struct Row {
  std::string work;
  Sample measured;
  double baseline = NAN;  ///< Seconds; NaN where the target is about memory alone.
  double factor = NAN;    ///< The most that measured ÷ baseline may be.
  double max_rss_mib = NAN;
};

void print_header() {
  std::printf("| work | measured s | baseline s | ratio | target | peak RSS MiB | RSS target | met |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
}

void print(const Row& row) {
  if (!row.measured.error.empty()) {
    std::printf("| %s | failed: %s | | | | | | no |\n", row.work.c_str(), row.measured.error.c_str());
    return;
  }
  const double ratio = row.measured.seconds / row.baseline;
  const bool time_met = std::isnan(row.factor) || ratio <= row.factor;
  const bool rss_met = std::isnan(row.max_rss_mib) || row.measured.max_rss_mib <= row.max_rss_mib;
  const auto or_blank = [](double value, const char* format) {
    return std::isnan(value) ? std::string() : fmt::format(fmt::runtime(format), value);
  };
  std::printf("| %s | %.3f | %s | %s | %s | %.1f | %s | %s |\n", row.work.c_str(), row.measured.seconds,
              or_blank(row.baseline, "{:.3f}").c_str(), or_blank(ratio, "{:.2f}").c_str(),
              or_blank(row.factor, "≤ {:.2f}").c_str(), row.measured.max_rss_mib,
              or_blank(row.max_rss_mib, "≤ {:.0f}").c_str(), time_met && rss_met ? "yes" : "no");
  std::fflush(stdout);
}

/// Opens `image` in a fresh state, then times one command.
std::function<double()> timed_command(std::string image, std::string name, std::string args, bool unlock = false,
                                      std::function<void()> before = {}) {
  return [=] {
    if (before) before();
    AppState state;
    open_image(state, image, unlock);
    const double start = now();
    call(state, name, args);
    return now() - start;
  };
}

std::string export_args(uint64_t volume, std::string_view path, const fs::path& dest, bool sha256) {
  return fmt::format(R"({{"volumeIndex":{},"apfsPath":{},"destDir":{},"verifySha256":{},"snapshot":null}})", volume,
                     json_string(path), json_string(dest.string()), sha256);
}

/// Fetches a file from a drive of `volume` and returns the seconds of the transfer alone.
double webdav_get(const std::string& image, uint64_t volume, bool unlock, const std::string& path, uint64_t size) {
  AppState state;
  open_image(state, image, unlock);
  const std::string started =
      call(state, "start_webdav_drive",
           fmt::format(R"({{"volumeIndex":{},"snapshot":null,"port":0,"requireAuth":false}})", volume));
  const size_t at = started.find("\"port\":");
  if (at == std::string::npos) throw std::runtime_error("no port in " + started);
  const auto port = static_cast<uint16_t>(std::stoul(started.substr(at + 7)));

  const double start = now();
  auto connection = Connection::connect_loopback(port, std::chrono::seconds(5));
  if (!connection) throw std::runtime_error("cannot connect to the drive");
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (!connection->send_all(bytes_of(request))) throw std::runtime_error("cannot send the request");
  std::vector<uint8_t> buffer(1 << 20);
  std::string head;
  bool in_body = false;
  uint64_t body = 0;
  for (;;) {
    const auto count = connection->receive(buffer);
    if (!count || *count == 0) break;
    if (in_body) {
      body += *count;
      continue;
    }
    // The head may come in pieces; what follows its blank line is the start of the body.
    head.append(reinterpret_cast<const char*>(buffer.data()), *count);
    if (const size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
      in_body = true;
      body = head.size() - end - 4;
      head.resize(end);
    }
  }
  const double seconds = now() - start;
  if (!head.starts_with("HTTP/1.1 200 ")) throw std::runtime_error("the drive answered " + head.substr(0, 40));
  if (body != size) throw std::runtime_error(fmt::format("received {} of {} bytes", body, size));
  return seconds;
}

void run(const Options& options) {
  // The builder's memory would be counted in every child's peak, so the images are made in a process of their own.
  const Sample made = in_child([&] {
    prepare_images(options.folder);
    return 0.0;
  });
  if (!made.error.empty()) throw std::runtime_error("cannot make the images: " + made.error);
  const BenchImages images = prepare_images(options.folder);
  const fs::path out = options.folder / "out";
  const auto clean_out = [out] {
    fs::remove_all(out);
    fs::create_directories(out);
  };
  const size_t runs = options.runs;
  const size_t big_runs = std::max<size_t>(1, runs / 2);
  const std::string many = images.many_files.string();
  const std::string tenth = images.tenth_of_files.string();
  const std::string data = images.data.string();

  print_header();

  // Metadata: the pass over the metadata blocks is the measure of the rest.
  if (options.wants("space") || options.wants("search") || options.wants("audit") || options.wants("listing")) {
    const Sample pass = median_of(runs, [&] { return hash_metadata_blocks(images.many_files); });
    print({"SHA-256 of the metadata blocks (baseline)", pass});
    const auto with_growth = [&](const std::string& work, const std::string& command, const std::string& args) {
      const Sample all = median_of(runs, timed_command(many, command, args));
      print({work + ", 500,000 files", all, pass.seconds, 5, 48});
      const Sample tenth_of_them = median_of(runs, timed_command(tenth, command, args));
      print({work + ": 10 × the files (baseline: 50,000)", all, tenth_of_them.seconds, 12});
    };
    if (options.wants("space"))
      with_growth("space analysis", "analyze_apfs_space", R"({"volumeIndex":0,"startPath":"/","snapshot":null})");
    if (options.wants("search")) {
      with_growth(
          "search without hits", "search_apfs_volume",
          R"({"volumeIndex":0,"startPath":"/","query":"no-such-name","useRegex":false,"extension":null,"snapshot":null})");
    }
    if (options.wants("audit")) {
      print({"integrity audit", median_of(runs, timed_command(many, "verify_apfs_integrity", "{}")), pass.seconds, 2});
    }
    if (options.wants("listing")) {
      print(
          {"listing a folder of 100,000 entries",
           median_of(runs, timed_command(many, "list_apfs_dir", R"({"volumeIndex":0,"path":"/wide","snapshot":null})")),
           pass.seconds, 4});
    }
  }

  if (options.wants("export")) {
    // One large file.
    const fs::path loop_target = out / "loop.bin";
    const Sample loop = median_of(big_runs, [&] {
      clean_out();
      return copy_loop(images.plain_file, loop_target);
    });
    print({"read, write and flush loop, 1 GiB (baseline)", loop});
    const Sample hashing = median_of(big_runs, [&] { return hash_file(images.plain_file); });
    print({"SHA-256 alone, 1 GiB (baseline)", hashing});
    const double slower = std::max(loop.seconds, hashing.seconds);
    print({"export of a 1 GiB file",
           median_of(big_runs,
                     timed_command(data, "export_apfs_path", export_args(0, "/big.bin", out, false), false, clean_out)),
           loop.seconds, 1.15, 48});
    print({"export of a 1 GiB encrypted file",
           median_of(big_runs,
                     timed_command(data, "export_apfs_path", export_args(1, "/big.bin", out, false), true, clean_out)),
           loop.seconds, 1.5, 48});
    print({"export of a 1 GiB file with SHA-256",
           median_of(big_runs,
                     timed_command(data, "export_apfs_path", export_args(0, "/big.bin", out, true), false, clean_out)),
           slower, 1.25, 48});
  }

  if (options.wants("clone")) {
    const Sample image_loop = median_of(big_runs, [&] {
      clean_out();
      return copy_loop(images.data, out / "loop.img");
    });
    const Sample image_hash = median_of(big_runs, [&] { return hash_file(images.data); });
    const std::string clone_args = fmt::format(R"({{"sourcePath":{},"destPath":{},"verifySha256":true}})",
                                               json_string(data), json_string((out / "clone.img").string()));
    const Sample clone = median_of(big_runs, [&] {
      clean_out();
      AppState state;
      const double start = now();
      call(state, "clone_apfs_image", clone_args);
      return now() - start;
    });
    print({"clone of the data image with SHA-256 (baseline: the slower of its loop and hashing)", clone,
           std::max(image_loop.seconds, image_hash.seconds), 1.25});
  }

  if (options.wants("small")) {
    // Many small files.
    const Sample small_loop = median_of(runs, [&] {
      clean_out();
      return write_small_files(out / "loop", kSmallFiles, kSmallFileSize);
    });
    print({"write, flush and rename 10,000 files one by one (baseline)", small_loop});
    print({"export of 10,000 small files",
           median_of(runs,
                     timed_command(data, "export_apfs_path", export_args(0, "/small", out, false), false, clean_out)),
           small_loop.seconds, 0.4});
  }

  if (options.wants("webdav")) {
    // The virtual drive.
    const Sample socket = median_of(big_runs, [&] { return send_over_loopback(images.plain_file); });
    print({"a 1 GiB file over a bare loopback socket (baseline)", socket});
    print({"WebDAV GET of the 1 GiB file",
           median_of(big_runs, [&] { return webdav_get(data, 0, false, "/big.bin", kBigFileSize); }), socket.seconds,
           1.5});
    const Sample compressed_export = median_of(
        runs, timed_command(data, "export_apfs_path", export_args(0, "/compressed.bin", out, false), false, clean_out));
    print({"export of a 64 MiB compressed file", compressed_export});
    print({"WebDAV GET of the 64 MiB compressed file",
           median_of(runs, [&] { return webdav_get(data, 0, false, "/compressed.bin", kCompressedFileSize); }),
           compressed_export.seconds, 1.5});
  }

  if (options.wants("staging")) {
    // Staging: memory alone.
    const std::string import_args =
        fmt::format(R"({{"volumeIndex":0,"destDir":"/","hostPaths":[{}]}})", json_string(images.plain_file.string()));
    const Sample staging = median_of(big_runs, [&] {
      AppState state;
      open_image(state, data);
      const double start = now();
      call(state, "import_files_to_apfs", import_args);
      call(state, "transfer_apfs_entries",
           R"({"volumeIndex":0,"sources":["/plain.bin"],"destDir":"/small","mode":"copy"})");
      call(state, "rename_apfs_entry", R"({"volumeIndex":0,"oldPath":"/plain.bin","newName":"renamed.bin"})");
      return now() - start;
    });
    print({"staging a 1 GiB file: import, copy, rename", staging, NAN, NAN, 48});
  }

  fs::remove_all(out);
}

}  // namespace
}  // namespace brackwen::bench

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  brackwen::bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--keep" && i + 1 < argc) {
      options.folder = argv[++i];
      options.keep = true;
    } else if (argument == "--only" && i + 1 < argc) {
      for (const auto group : std::views::split(std::string_view(argv[++i]), ','))
        options.only.emplace_back(group.begin(), group.end());
    } else if (argument == "--runs" && i + 1 < argc) {
      options.runs = std::max(1UL, std::stoul(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: brackwen-bench [--keep DIR] [--runs N] [--only GROUP,...]\n");
      return 2;
    }
  }
  if (!options.keep) options.folder = fs::temp_directory_path() / "brackwen-bench";
  try {
    brackwen::bench::run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark failed: %s\n", error.what());
    return 1;
  }
  if (!options.keep) fs::remove_all(options.folder);
  return 0;
}
