// The benchmark: the real commands on images from the test image builder, each beside a baseline measured in the same
// run on the same machine. Times are medians of several runs with a warm page cache.
//
//   brackwen-bench [--keep DIR] [--runs N] [--only GROUP,...]
//
// The groups are space, search, audit, listing, stat, export, clone, small, webdav and staging. Each row measures its
// baseline in turns with itself.
// Without --keep the images go to a temporary folder that is removed at the end.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <unistd.h>

#include "app/commands/app_state.h"
#include "bench/baselines.h"
#include "bench/bench_images.h"
#include "bench/child.h"
#include "brackwen-platform/socket.h"

namespace brackwen::bench {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kWritebackStride = 8 << 20;  ///< As our own copies start write-back.

struct Options {
  fs::path folder;
  bool keep = false;
  size_t runs = 5;
  std::vector<std::string> only;  ///< Groups to run; empty runs all.

  bool wants(std::string_view group) const { return only.empty() || std::ranges::find(only, group) != only.end(); }
};

using Work = std::function<double()>;

/// One line of the table. A row with a baseline measures the two in turns.
struct Row {
  std::string work;
  std::string baseline_name;  ///< Empty where the target is about memory alone.
  Work measure;
  Work baseline;
  double factor = NAN;  ///< The most that measured ÷ baseline may be.
  double max_rss_mib = NAN;
};

void print_header() {
  std::printf("| work | baseline | measured s | baseline s | ratio | target | peak RSS MiB | RSS target | met |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
}

void measure_and_print(const Row& row, size_t runs) {
  Sample measured;
  double baseline = NAN;
  if (row.baseline) {
    auto [base, work] = medians_in_turns(runs, row.baseline, row.measure);
    if (!base.error.empty()) work.error = "baseline: " + base.error;
    measured = std::move(work);
    baseline = base.seconds;
  } else {
    measured = median_of(runs, row.measure);
  }
  if (!measured.error.empty()) {
    std::printf("| %s | %s | failed: %s | | | | | | no |\n", row.work.c_str(), row.baseline_name.c_str(),
                measured.error.c_str());
    std::fflush(stdout);
    return;
  }
  const double ratio = measured.seconds / baseline;
  const bool has_target = !std::isnan(row.factor) || !std::isnan(row.max_rss_mib);
  const bool time_met = std::isnan(row.factor) || ratio <= row.factor;
  const bool rss_met = std::isnan(row.max_rss_mib) || measured.max_rss_mib <= row.max_rss_mib;
  const auto or_blank = [](double value, const char* format) {
    return std::isnan(value) ? std::string() : fmt::format(fmt::runtime(format), value);
  };
  std::printf("| %s | %s | %.3f | %s | %s | %s | %.1f | %s | %s |\n", row.work.c_str(), row.baseline_name.c_str(),
              measured.seconds, or_blank(baseline, "{:.3f}").c_str(), or_blank(ratio, "{:.2f}").c_str(),
              or_blank(row.factor, "≤ {:.2f}").c_str(), measured.max_rss_mib,
              or_blank(row.max_rss_mib, "≤ {:.0f}").c_str(),
              !has_target           ? ""
              : time_met && rss_met ? "yes"
                                    : "no");
  std::fflush(stdout);
}

/// Opens `image` in a fresh state, then times one command.
std::function<double()> timed_command(const std::string& image, const std::string& name, const std::string& args,
                                      bool unlock = false, const std::function<void()>& before = {}) {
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

/// Starts a drive of `volume` on a free port and returns the port.
uint16_t start_drive(AppState& state, uint64_t volume) {
  const std::string started =
      call(state, "start_webdav_drive",
           fmt::format(R"({{"volumeIndex":{},"snapshot":null,"port":0,"requireAuth":false}})", volume));
  const size_t at = started.find("\"port\":");
  if (at == std::string::npos) throw std::runtime_error("no port in " + started);
  return static_cast<uint16_t>(std::stoul(started.substr(at + 7)));
}

/// GETs a file from the drive on `port` and checks that all of its `size` bytes came.
void fetch(uint16_t port, const std::string& path, uint64_t size) {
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
  if (!head.starts_with("HTTP/1.1 200 ")) throw std::runtime_error("the drive answered " + head.substr(0, 40));
  if (body != size) throw std::runtime_error(fmt::format("received {} of {} bytes", body, size));
}

/// Fetches a file from a drive of `volume` and returns the seconds of the transfer alone.
double webdav_get(const std::string& image, uint64_t volume, bool unlock, const std::string& path, uint64_t size) {
  AppState state;
  open_image(state, image, unlock);
  const uint16_t port = start_drive(state, volume);
  const double start = now();
  fetch(port, path, size);
  return now() - start;
}

/// The bytes of a command's answer, measured in a process of its own.
double answer_size(const std::string& image, const std::string& name, const std::string& args) {
  const Sample sample = in_child([&] {
    AppState state;
    open_image(state, image);
    return double(call(state, name, args).size());
  });
  if (!sample.error.empty()) throw std::runtime_error(sample.error);
  return sample.seconds;
}

/// The names of 200 different files of a folder of `/entry-NNNNNN.dat` files.
std::vector<std::string> spread_names(const std::string& folder, size_t files) {
  std::vector<std::string> paths;
  for (size_t n = 0; n < 200; ++n) paths.push_back(fmt::format("{}/entry-{:06}.dat", folder, n * 7919 % files));
  return paths;
}

/// Opens `image`, then times the stat of 200 files of the folder, each a command of its own as the window asks.
Work stats_in(const std::string& image, const std::string& folder, size_t files) {
  return [=] {
    AppState state;
    open_image(state, image);
    const double start = now();
    for (const std::string& path : spread_names(folder, files))
      call(state, "stat_apfs_entry",
           fmt::format(R"({{"volumeIndex":0,"path":{},"snapshot":null}})", json_string(path)));
    return now() - start;
  };
}

/// The names of 200 files that a folder does not hold: beside its entries, in ASCII alone or in letters beyond it (both
/// Unicode forms, Cyrillic, Turkish, and the `._` names that a file manager asks for beside every file).
std::vector<std::string> absent_names(const std::string& folder, bool ascii) {
  constexpr std::array<std::string_view, 5> kAscii = {"absent-{:06}.dat", "._entry-{:06}.dat", "ENTRY-{:06}.DAT.part",
                                                      "entry-{:06}.data", "e-{:06}.dat"};
  constexpr std::array<std::string_view, 5> kBeyond = {"caf\u00e9-{:06}.dat", "cafe\u0301-{:06}.dat",
                                                       "\u0444\u0430\u0439\u043b-{:06}.dat", "\u0130stanbul-{:06}.dat",
                                                       "._entr\u00e9e-{:06}.dat"};
  std::vector<std::string> paths;
  for (size_t n = 0; n < 200; ++n) {
    const std::string_view form = (ascii ? kAscii : kBeyond)[n % kAscii.size()];
    paths.push_back(fmt::format("{}/{}", folder, fmt::format(fmt::runtime(form), n * 7919 % 400'000)));
  }
  return paths;
}

/// Opens `image`, then times the stat of names that its folder does not hold, each a command of its own that must
/// answer "not found".
Work absent_stats_in(const std::string& image, const std::string& folder, bool ascii) {
  return [=] {
    AppState state;
    open_image(state, image);
    const std::vector<std::string> paths = absent_names(folder, ascii);
    const double start = now();
    for (const std::string& path : paths) {
      try {
        call(state, "stat_apfs_entry",
             fmt::format(R"({{"volumeIndex":0,"path":{},"snapshot":null}})", json_string(path)));
      } catch (const std::runtime_error& error) {
        if (std::string_view(error.what()).find("not found") == std::string_view::npos) throw;
        continue;
      }
      throw std::runtime_error("found " + path);
    }
    return now() - start;
  };
}

/// The path as a request line holds it.
std::string percent_encoded(std::string_view path) {
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::string_view("/-._~").find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += fmt::format("%{:02X}", byte);
    }
  }
  return encoded;
}

/// Asks the drive on `port` for `path` and checks that it answers 404.
void ask_absent(uint16_t port, std::string_view method, const std::string& path) {
  auto connection = Connection::connect_loopback(port, std::chrono::seconds(5));
  if (!connection) throw std::runtime_error("cannot connect to the drive");
  const std::string depth = method == "PROPFIND" ? "Depth: 0\r\n" : "";
  const std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\n{}Connection: close\r\n\r\n", method,
                                          percent_encoded(path), depth);
  if (!connection->send_all(bytes_of(request))) throw std::runtime_error("cannot send the request");
  std::vector<uint8_t> buffer(1 << 16);
  std::string answer;
  for (;;) {
    const auto count = connection->receive(buffer);
    if (!count || *count == 0) break;
    answer.append(reinterpret_cast<const char*>(buffer.data()), *count);
  }
  if (!answer.starts_with("HTTP/1.1 404 ")) throw std::runtime_error("the drive answered " + answer.substr(0, 40));
}

/// Starts a drive of `image`, then times a PROPFIND and a GET of each of 100 names that its folder does not hold, each
/// on a connection of its own.
Work absent_asks_in(const std::string& image, const std::string& folder, bool ascii) {
  return [=] {
    AppState state;
    open_image(state, image);
    const uint16_t port = start_drive(state, 0);
    std::vector<std::string> paths = absent_names(folder, ascii);
    paths.resize(100);
    const double start = now();
    for (const std::string& path : paths) {
      ask_absent(port, "PROPFIND", path);
      ask_absent(port, "GET", path);
    }
    return now() - start;
  };
}

/// Starts a drive of `image`, then times GETs of 100 one-byte files of the folder, each on a connection of its own.
Work gets_in(const std::string& image, const std::string& folder, size_t files) {
  return [=] {
    AppState state;
    open_image(state, image);
    const uint16_t port = start_drive(state, 0);
    std::vector<std::string> paths = spread_names(folder, files);
    paths.resize(100);
    const double start = now();
    for (const std::string& path : paths) fetch(port, path, 1);
    return now() - start;
  };
}

/// The port of a drive of volume 0 started in `state`.
uint16_t start_drive(AppState& state) {
  const std::string started =
      call(state, "start_webdav_drive", R"({"volumeIndex":0,"snapshot":null,"port":0,"requireAuth":false})");
  const size_t at = started.find("\"port\":");
  if (at == std::string::npos) throw std::runtime_error("no port in " + started);
  return static_cast<uint16_t>(std::stoul(started.substr(at + 7)));
}

/// Runs `client` on eight threads at once and returns the seconds until the last has finished.
double eight_at_once(const std::function<void()>& client) {
  std::vector<std::exception_ptr> failures(8);
  std::vector<std::thread> clients;
  clients.reserve(failures.size());
  const double start = now();
  for (std::exception_ptr& failure : failures) {
    clients.emplace_back([&client, &failure] {
      try {
        client();
      } catch (...) {
        failure = std::current_exception();
      }
    });
  }
  for (std::thread& thread : clients) thread.join();
  const double seconds = now() - start;
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return seconds;
}

/// Eight clients at once ask a drive for `path` and its children, each reading the whole answer and counting its
/// responses, which must be `responses`.
double parallel_propfinds(const std::string& image, const std::string& path, size_t responses) {
  AppState state;
  open_image(state, image);
  const uint16_t port = start_drive(state);
  return eight_at_once([&] {
    auto connection = Connection::connect_loopback(port, std::chrono::seconds(5));
    if (!connection) throw std::runtime_error("cannot connect to the drive");
    const std::string request = "PROPFIND " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 1\r\n\r\n";
    if (!connection->send_all(bytes_of(request))) throw std::runtime_error("cannot send the request");
    constexpr std::string_view kResponse = "<D:response>";
    std::vector<uint8_t> buffer(1 << 16);
    std::string window;  // the tail of what came before, so that a response split between two receives counts
    size_t counted = 0;
    for (;;) {
      const auto count = connection->receive(buffer);
      if (!count || *count == 0) break;
      window.append(reinterpret_cast<const char*>(buffer.data()), *count);
      for (size_t at = window.find(kResponse); at != std::string::npos; at = window.find(kResponse, at + 1)) ++counted;
      window.erase(0, window.size() - std::min(window.size(), kResponse.size() - 1));
    }
    if (counted != responses) throw std::runtime_error(fmt::format("{} of {} responses", counted, responses));
  });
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
    // The removal's write-back, and any that the run before left, ends before the clock starts: otherwise whichever
    // side runs next pays for it.
    ::sync();
  };
  const auto in_clean_out = [clean_out](const Work& work) {
    return [clean_out, work] {
      clean_out();
      return work();
    };
  };
  const size_t runs = options.runs;
  // The walks of 2,000,000 files take seconds and vary little, so they run half as often. The rows that write a
  // gibibyte take as long but vary with the disk, and run as often as the rest.
  const size_t long_walk_runs = std::max<size_t>(1, (runs + 1) / 2);
  const std::string many = images.many_files.string();
  const std::string tenth = images.tenth_of_files.string();
  const std::string four = images.four_times_the_files.string();
  const std::string data = images.data.string();

  print_header();

  // Metadata: a plain read of the metadata blocks is the measure.
  const std::string pass_name = "a plain read of the metadata blocks";
  const Work pass = [&] { return read_metadata_blocks(images.many_files); };
  const Work four_times_pass = [&] { return read_metadata_blocks(images.four_times_the_files); };
  const std::string space_args = R"({"volumeIndex":0,"startPath":"/","snapshot":null})";
  const std::string search_args =
      R"({"volumeIndex":0,"startPath":"/","query":"no-such-name","useRegex":false,"extension":null,"snapshot":null})";
  for (const auto& [group, work, command, args, factor] :
       {std::tuple{"space", "space analysis", "analyze_apfs_space", space_args, 5.0},
        std::tuple{"search", "search without hits", "search_apfs_volume", search_args, 3.0}}) {
    if (!options.wants(group)) continue;
    measure_and_print(
        {fmt::format("{}, 500,000 files", work), pass_name, timed_command(many, command, args), pass, factor, 48},
        runs);
    measure_and_print({fmt::format("{}, 10 × the files", work), "the same of 50,000 files",
                       timed_command(many, command, args), timed_command(tenth, command, args), 12},
                      runs);
    measure_and_print({fmt::format("{}, 2,000,000 files", work), pass_name, timed_command(four, command, args),
                       four_times_pass, NAN, 48},
                      long_walk_runs);
  }
  if (options.wants("audit")) {
    measure_and_print({"integrity audit", "that read with the Fletcher-64 sum of each block",
                       timed_command(many, "verify_apfs_integrity", "{}"),
                       [&] { return read_metadata_blocks(images.many_files, /*checksums=*/true); }, 4},
                      runs);
  }
  if (options.wants("listing")) {
    const std::string list_args = R"({"volumeIndex":0,"path":"/wide","snapshot":null})";
    const double answer_mib = answer_size(many, "list_apfs_dir", list_args) / double(1 << 20);
    measure_and_print({fmt::format("listing a folder of 100,000 entries (a {:.1f} MiB answer)", answer_mib), pass_name,
                       timed_command(many, "list_apfs_dir", list_args), pass, 10, 2 * answer_mib},
                      runs);
  }
  if (options.wants("stat")) {
    measure_and_print({"stat of 200 entries of a folder of 400,000", "the same in a folder of 50",
                       stats_in(four, "/wide", 400'000), stats_in(four, "/few", kFewFiles), 2},
                      runs);
    measure_and_print({"stat of 200 absent non-ASCII names in a folder of 400,000", "200 absent ASCII names of it",
                       absent_stats_in(four, "/wide", false), absent_stats_in(four, "/wide", true), 2},
                      runs);
  }

  // Each side of the rows below that reads a gibibyte starts with its input out of the page cache, as a disk that
  // was just attached is. This machine's cache keeps too little to hold the images from one run to the next, so a
  // side could otherwise find its input in memory while the other read the disk.
  const auto from_the_disk = [](const fs::path& input, const Work& work) {
    return [input, work] {
      drop_from_cache(input);
      return work();
    };
  };
  const auto image_from_the_disk = [&] {
    clean_out();
    drop_from_cache(images.data);
  };

  // One large file: the baseline copies as the export does, starting write-back every 8 MiB.
  const std::string loop_name = "read, write, flush loop with write-back";
  const auto plain_loop = [&] { return copy_loop(images.plain_file, out / "loop.bin", kWritebackStride); };
  const Work loop = in_clean_out(from_the_disk(images.plain_file, plain_loop));
  const Work loop_or_hash = in_clean_out(from_the_disk(images.plain_file, [&] {
    const double copying = plain_loop();
    drop_from_cache(images.plain_file);
    return std::max(copying, hash_file(images.plain_file));
  }));
  const auto exported = [&](uint64_t volume, std::string_view path, bool sha256, bool cold = true) {
    return timed_command(data, "export_apfs_path", export_args(volume, path, out, sha256), volume == 1,
                         cold ? std::function<void()>(image_from_the_disk) : std::function<void()>(clean_out));
  };
  if (options.wants("export")) {
    measure_and_print({"export of a 1 GiB file", loop_name, exported(0, "/big.bin", false), loop, 1.15, 48}, runs);
    measure_and_print({"export of a 1 GiB encrypted file", loop_name, exported(1, "/big.bin", false), loop, 1.5, 48},
                      runs);
    measure_and_print({"export of a 1 GiB file with SHA-256", "the slower of that loop and SHA-256 alone",
                       exported(0, "/big.bin", true), loop_or_hash, 1.25, 48},
                      runs);
  }
  if (options.wants("clone")) {
    const std::string clone_args = fmt::format(R"({{"sourcePath":{},"destPath":{},"verifySha256":true}})",
                                               json_string(data), json_string((out / "clone.img").string()));
    const Work clone = in_clean_out(from_the_disk(images.data, [&] {
      AppState state;
      const double start = now();
      call(state, "clone_apfs_image", clone_args);
      return now() - start;
    }));
    const Work image_loop_or_hash = in_clean_out(from_the_disk(images.data, [&] {
      const double copying = copy_loop(images.data, out / "loop.img", kWritebackStride);
      drop_from_cache(images.data);
      return std::max(copying, hash_file(images.data));
    }));
    measure_and_print({"clone of the 2 GiB data image with SHA-256", "the slower of its loop and SHA-256 alone", clone,
                       image_loop_or_hash, 1.25},
                      runs);
  }

  // Many small files.
  if (options.wants("small")) {
    measure_and_print({"export of 10,000 small files", "writing them, flushing 128 at a time on 16 threads, renaming",
                       exported(0, "/small", false, /*cold=*/false),
                       in_clean_out([&] { return write_small_files(out / "loop", kSmallFiles, kSmallFileSize); }), 1.5},
                      runs);

    // Staging copies the files once and applying copies them again, so the import may cost what the apply does.
    const fs::path chosen = options.folder / "small-files";
    fs::remove_all(chosen);
    write_small_files(chosen, kSmallFiles, kSmallFileSize);
    const std::string import_args =
        fmt::format(R"({{"volumeIndex":0,"destDir":"/","hostPaths":[{}]}})", json_string(chosen.string()));
    const std::string apply_args = fmt::format(R"({{"destDir":{}}})", json_string((out / "applied").string()));
    const Work import = [&] {
      AppState state;
      open_image(state, data);
      const double start = now();
      call(state, "import_files_to_apfs", import_args);
      return now() - start;
    };
    const Work apply = in_clean_out([&] {
      AppState state;
      open_image(state, data);
      call(state, "import_files_to_apfs", import_args);
      ::sync();
      const double start = now();
      call(state, "apply_overlay_to_dir", apply_args);
      return now() - start;
    });
    measure_and_print({"import of 10,000 small files", "applying the same files", import, apply, 1.5}, runs);
    fs::remove_all(chosen);
  }

  // The virtual drive.
  if (options.wants("webdav")) {
    measure_and_print({"WebDAV GET of the 1 GiB file", "the file over a bare loopback socket",
                       from_the_disk(images.data, [&] { return webdav_get(data, 0, false, "/big.bin", kBigFileSize); }),
                       from_the_disk(images.plain_file, [&] { return send_over_loopback(images.plain_file); }), 1.5},
                      runs);
    measure_and_print({"WebDAV GET of a 64 MiB compressed file", "decoding it into memory",
                       [&] { return webdav_get(data, 0, false, "/compressed.bin", kCompressedFileSize); },
                       [&] { return decode_file(images.data, "/compressed.bin", kCompressedFileSize); }, 1.5},
                      runs);
    measure_and_print({"WebDAV GETs of 100 one-byte files of a folder of 400,000", "the same in a folder of 50",
                       gets_in(four, "/wide", 400'000), gets_in(four, "/few", kFewFiles), 2},
                      runs);
    measure_and_print({"WebDAV PROPFIND and GET of 100 absent non-ASCII names in a folder of 400,000",
                       "the same of absent ASCII names", absent_asks_in(four, "/wide", false),
                       absent_asks_in(four, "/wide", true), 2},
                      runs);
    // Memory is the target: the answers are streamed, so eight of them cost little more than one.
    measure_and_print({"8 WebDAV PROPFINDs at once of a folder of 100,000 entries", "8 listings of it at once",
                       [&] { return parallel_propfinds(many, "/wide", 100'001); },
                       [&] {
                         AppState state;
                         open_image(state, many);
                         return eight_at_once([&] {
                           call(state, "list_apfs_dir", R"({"volumeIndex":0,"path":"/wide","snapshot":null})");
                         });
                       },
                       NAN, 64},
                      runs);
  }

  // Staging: memory alone.
  if (options.wants("staging")) {
    const std::string import_args =
        fmt::format(R"({{"volumeIndex":0,"destDir":"/","hostPaths":[{}]}})", json_string(images.plain_file.string()));
    const Work staging = [&] {
      AppState state;
      open_image(state, data);
      const double start = now();
      call(state, "import_files_to_apfs", import_args);
      call(state, "transfer_apfs_entries",
           R"({"volumeIndex":0,"sources":["/plain.bin"],"destDir":"/small","mode":"copy"})");
      call(state, "rename_apfs_entry", R"({"volumeIndex":0,"oldPath":"/plain.bin","newName":"renamed.bin"})");
      return now() - start;
    };
    measure_and_print({"staging a 1 GiB file: import, copy, rename", "", staging, {}, NAN, 48}, runs);
  }

  fs::remove_all(out);
}

}  // namespace
}  // namespace brackwen::bench

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  constexpr std::array<std::string_view, 10> kGroups = {"space",  "search", "audit", "listing", "stat",
                                                        "export", "clone",  "small", "webdav",  "staging"};
  brackwen::bench::Options options;
  bool understood = true;
  for (int i = 1; i < argc && understood; ++i) {
    const std::string argument = argv[i];
    if (argument == "--keep" && i + 1 < argc) {
      options.folder = argv[++i];
      options.keep = true;
    } else if (argument == "--only" && i + 1 < argc) {
      std::stringstream groups(argv[++i]);
      for (std::string group; std::getline(groups, group, ',');) {
        understood = understood && std::ranges::find(kGroups, group) != kGroups.end();
        options.only.push_back(group);
      }
    } else if (argument == "--runs" && i + 1 < argc) {
      const std::string_view text = argv[++i];
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.runs);
      understood = error == std::errc() && end == text.data() + text.size() && options.runs > 0;
    } else {
      understood = false;
    }
  }
  if (!understood) {
    std::fprintf(stderr,
                 "usage: brackwen-bench [--keep DIR] [--runs N] [--only GROUP,...]\n"
                 "groups: space search audit listing stat export clone small webdav staging\n");
    return 2;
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
