#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/record_json.h"
#include "brackwen-base/bytes.h"

namespace brackwen {

/// How many bytes a preview of the file reads: up to 12 MiB of an image (8 MiB unasked), up to 2 MiB of anything else
/// (256 KiB unasked).
uint64_t preview_byte_budget(std::string_view file_name, std::optional<uint64_t> max_bytes);

/// Lines of 16 bytes: the offset, the bytes in hexadecimal, and the printable ones.
std::vector<std::string> hex_dump_lines(ByteView bytes, uint64_t offset);

/// Sorts the bytes read from `start` into an image, text or binary preview.
FilePreview build_preview(std::string path, std::string_view file_name, uint64_t total_size, uint64_t start,
                          ByteView bytes);

/// The bytes of a preview with what it needs to know of their file.
struct PreviewBytes {
  std::string file_name;
  uint64_t total_size = 0;
  Bytes bytes;
};

}  // namespace brackwen
