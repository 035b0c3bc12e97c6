#pragma once

#include <cstdint>
#include <filesystem>

// What the system could do at best, measured on the same machine in the same run: each returns its seconds.

namespace brackwen::bench {

/// Reads the blocks that `BenchImages::metadata_list` names, one by one; with `checksums`, also computes the
/// Fletcher-64 sum of each, as every reader of the metadata must.
double read_metadata_blocks(const std::filesystem::path& image, bool checksums = false);

/// Reads `from` 1 MiB at a time while a second thread writes what was read to `to`, then flushes it. With a stride,
/// it also asks the system to start writing back each stride as it is written. Both as our own copies do.
double copy_loop(const std::filesystem::path& from, const std::filesystem::path& to, uint64_t writeback_stride = 0);

/// SHA-256 of a whole file.
double hash_file(const std::filesystem::path& path);

/// Asks the system to forget what its page cache holds of a file, so that the next run reads it from the disk.
void drop_from_cache(const std::filesystem::path& path);

/// Writes `count` files of `size` bytes into `folder`, each under a temporary name, then flushes them in groups of
/// 128 on 16 threads, as an export does, and renames each.
double write_small_files(const std::filesystem::path& folder, size_t count, uint64_t size);

/// Decodes a file of volume 0 of `image` into memory.
double decode_file(const std::filesystem::path& image, const std::string& path, uint64_t size);

/// Sends a whole file over a loopback socket to a reader that discards it.
double send_over_loopback(const std::filesystem::path& path);

}  // namespace brackwen::bench
