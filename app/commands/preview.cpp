#include "app/commands/preview.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "brackwen-base/encoding.h"
#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

constexpr uint64_t kImageBudget = 8 * kMiB;
constexpr uint64_t kImageBudgetCap = 12 * kMiB;
constexpr uint64_t kOtherBudget = 256 * kKiB;
constexpr uint64_t kOtherBudgetCap = 2 * kMiB;
constexpr size_t kHexDumpBytes = 4096;
constexpr size_t kControlByteScan = 512;
constexpr size_t kBytesPerLine = 16;

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kImageTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
}};

std::optional<std::string_view> image_mime(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == file_name.size()) return std::nullopt;
  std::string extension(file_name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), to_ascii_lower);
  for (const auto& [image_extension, mime] : kImageTypes)
    if (extension == image_extension) return mime;
  return std::nullopt;
}

bool looks_binary(ByteView bytes) {
  if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) return true;
  if (!is_valid_utf8(chars_of(bytes))) return true;
  const ByteView head = bytes.first(std::min(bytes.size(), kControlByteScan));
  return std::any_of(head.begin(), head.end(),
                     [](uint8_t b) { return (b >= 0x01 && b <= 0x08) || (b >= 0x0E && b <= 0x1F); });
}

}  // namespace

uint64_t preview_byte_budget(std::string_view file_name, std::optional<uint64_t> max_bytes) {
  if (image_mime(file_name)) return max_bytes ? std::min(*max_bytes, kImageBudgetCap) : kImageBudget;
  return max_bytes ? std::min(*max_bytes, kOtherBudgetCap) : kOtherBudget;
}

std::vector<std::string> hex_dump_lines(ByteView bytes, uint64_t offset) {
  std::vector<std::string> lines;
  lines.reserve((bytes.size() + kBytesPerLine - 1) / kBytesPerLine);
  for (size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
    const ByteView line = bytes.subspan(at, std::min(kBytesPerLine, bytes.size() - at));
    std::string text = fmt::format("{:08x}  ", offset + at);
    for (size_t i = 0; i < kBytesPerLine; ++i) {
      text += i < line.size() ? fmt::format("{:02x} ", line[i]) : "   ";
      if (i == 7) text += ' ';
    }
    text += " |";
    for (size_t i = 0; i < kBytesPerLine; ++i) {
      if (i >= line.size()) {
        text += ' ';
      } else {
        text += line[i] >= 0x20 && line[i] <= 0x7E ? static_cast<char>(line[i]) : '.';
      }
    }
    text += '|';
    lines.push_back(std::move(text));
  }
  return lines;
}

FilePreview build_preview(std::string path, std::string_view file_name, uint64_t total_size, uint64_t start,
                          ByteView bytes) {
  FilePreview preview{.path = std::move(path), .total_size = total_size, .preview_bytes = bytes.size()};
  preview.hex_lines = hex_dump_lines(bytes.first(std::min(bytes.size(), kHexDumpBytes)), start);
  const std::optional<std::string_view> mime = image_mime(file_name);
  if (mime && start == 0 && bytes.size() == total_size) {
    preview.kind = "image";
    preview.mime = *mime;
    preview.data_url = fmt::format("data:{};base64,{}", *mime, base64_encode(bytes));
  } else if (looks_binary(bytes)) {
    preview.kind = "binary";
    preview.mime = "application/octet-stream";
  } else {
    preview.kind = "text";
    preview.mime = "text/plain";
    preview.text = std::string(chars_of(bytes));
  }
  return preview;
}

}  // namespace brackwen
