/*
 * Answers requests for the embedded page from compressed assets held in memory. A request path is
 * looked up in the sorted asset list, falls back to the page entry, and is decompressed afresh for
 * that response. HTML then has its nonce placeholders filled in, and the same nonces go into the
 * content policy sent with it, so body and policy belong together and must not be mixed between
 * servings. The server changes no state of its own while serving; each response owns its body.
 */
#include "desktop/page_assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "brackwen-platform/random.h"

namespace brackwen {
namespace {

std::string_view mime_type_of(std::string_view path) {
  // Each extension keeps its dot and is matched at the end of the path, case-sensitively, so ".js"
  // does not catch "/data.json" and the order of entries does not matter.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  for (const auto& [extension, type] : kTypes)
    if (path.ends_with(extension)) return type;
  return "application/octet-stream";
}

// A random 64-bit number in decimal; a nonce has to be unguessable, so a failing random source is fatal.
std::string fresh_nonce() {
  const auto bytes = random_bytes(8);
  if (!bytes) std::abort();
  uint64_t value = 0;
  // The first byte becomes the most significant: bytes ending in 1, 2 after zeros give 1 * 256 + 2
  // = 258. Decimal digits need no escaping in HTML or in the policy.
  for (const uint8_t byte : *bytes) value = (value << 8) | byte;
  return std::to_string(value);
}

// Replaces each placeholder with its own fresh nonce and answers the policy sources that admit them.
std::string fill_nonces(std::string& page, std::string_view placeholder) {
  std::string sources;
  for (size_t at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
    const std::string nonce = fresh_nonce();
    page.replace(at, placeholder.size(), nonce);
    // The search resumes behind the inserted nonce, whose length differs from the placeholder's.
    // Two placeholders yield "'nonce-12' 'nonce-34'", none yields an empty string.
    at += nonce.size();
    sources += fmt::format("{}'nonce-{}'", sources.empty() ? "" : " ", nonce);
  }
  return sources;
}

}  // namespace

std::string brotli_decompress(ByteView compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return {};
  std::string out;
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All input is handed over at once, so a decoder asking for more input means truncated data;
  // that ends the loop like an error, and the partial output is dropped below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::array<uint8_t, 64 * 1024> chunk{};
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return {};
  return out;
}

std::string add_policy_sources(std::string_view policy, std::string_view directive, std::string_view sources) {
  std::string out(policy);
  if (sources.empty()) return out;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find(';', start);
    if (end == std::string::npos) end = out.size();
    const size_t name = out.find_first_not_of(' ', start);
    // The name must end at a space or at the directive's end, so "script-src-elem" is not taken
    // for "script-src". In "script-src 'self'; img-src *" the first directive ends at 17, where
    // the sources go in, before the semicolon.
    if (name < end && std::string_view(out).substr(name, end - name).starts_with(directive) &&
        (name + directive.size() == end || out[name + directive.size()] == ' ')) {
      out.insert(end, fmt::format(" {}", sources));
      return out;
    }
    start = end + 1;
  }
  return fmt::format("{}; {} {}", out, directive, sources);
}

PageServer::PageServer(EmbeddedPage page, std::string policy) : page_(page), policy_(std::move(policy)) {}

const EmbeddedAsset* PageServer::find(std::string_view path) const {
  const auto it = std::lower_bound(page_.assets.begin(), page_.assets.end(), path,
                                   [](const EmbeddedAsset& asset, std::string_view key) { return asset.path < key; });
  // Lower bound gives the first path not less than the key, so equality still has to be checked.
  return it != page_.assets.end() && it->path == path ? &*it : nullptr;
}

bool PageServer::contains(std::string_view request_path) const { return find(request_path) != nullptr; }

std::string PageServer::complete_policy(std::string& page) const {
  std::string scripts = fill_nonces(page, kScriptNoncePlaceholder);
  for (const auto hash : page_.script_hashes) scripts += fmt::format("{}{}", scripts.empty() ? "" : " ", hash);
  const std::string styles = fill_nonces(page, kStyleNoncePlaceholder);
  return add_policy_sources(add_policy_sources(policy_, "script-src", scripts), "style-src", styles);
}

PageResponse PageServer::serve(std::string_view request_path) const {
  const EmbeddedAsset* asset = find(request_path);
  if (asset == nullptr) asset = find(kPageEntry);
  if (asset == nullptr) return {std::string(request_path), "text/plain", {}, policy_};

  PageResponse response{
      std::string(asset->path), std::string(mime_type_of(asset->path)), brotli_decompress(asset->compressed), {}};
  // Runs after decompression because the placeholders exist only in the plain text; other types
  // carry an empty policy.
  if (response.mime_type == "text/html") response.content_policy = complete_policy(response.body);
  return response;
}

}  // namespace brackwen
