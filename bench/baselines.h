#pragma once

#include <cstdint>
#include <filesystem>

// What the system could do at best, measured on the same machine in the same run: each returns its seconds.

namespace brackwen::bench {

/// One SHA-256 pass over the blocks that `BenchImages::metadata_list` names.
double hash_metadata_blocks(const std::filesystem::path& image);

/// Reads `from` with a 1 MiB buffer, writes what it read to `to` and flushes it. With a stride, it also asks the
/// system to start writing back each stride as it is written, as our own copies do.
double copy_loop(const std::filesystem::path& from, const std::filesystem::path& to, uint64_t writeback_stride = 0);

/// SHA-256 of a whole file.
double hash_file(const std::filesystem::path& path);

/// Writes `count` files of `size` bytes into `folder`, each under a temporary name, flushed, then renamed.
double write_small_files(const std::filesystem::path& folder, size_t count, uint64_t size);

/// Sends a whole file over a loopback socket to a reader that discards it.
double send_over_loopback(const std::filesystem::path& path);

}  // namespace brackwen::bench
