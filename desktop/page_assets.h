#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brackwen-base/bytes.h"

namespace brackwen {

/// One file of the page as the build stored it: its request path and its Brotli-compressed bytes.
struct EmbeddedAsset {
  std::string_view path;
  ByteView compressed;
};

/// The page that the build embeds: its files sorted by path, and the content-policy sources of its scripts
/// (each "'sha256-…'").
struct EmbeddedPage {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;
};

extern const EmbeddedPage kEmbeddedPage;

/// The page entry; the answer for every path that the page does not hold, since the page routes on its own.
inline constexpr std::string_view kPageEntry = "/index.html";

/// Where the page asks for a fresh nonce of each serving.
inline constexpr std::string_view kStyleNoncePlaceholder = "__BRACKWEN_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__BRACKWEN_SCRIPT_NONCE__";

/// What the window sends for one request of its page.
struct PageResponse {
  std::string path;  ///< The asset that answers, `kPageEntry` for a miss.
  std::string mime_type;
  std::string body;
  std::string content_policy;  ///< Set for the page entry only.
};

/// Serves the embedded page under a content security policy. Immutable; safe to use from several threads.
class PageServer {
 public:
  /// `policy` is the configured policy; every serving of the entry completes it with the script hashes and the
  /// serving's nonces.
  PageServer(EmbeddedPage page, std::string policy);

  /// `request_path` is the path of the request URL, without query or fragment. Fails only when the page itself
  /// is missing or an asset's bytes do not decompress, which a build cannot produce.
  PageResponse serve(std::string_view request_path) const;

  /// Whether the page holds this path.
  bool contains(std::string_view request_path) const;

 private:
  const EmbeddedAsset* find(std::string_view path) const;
  std::string complete_policy(std::string& page) const;

  EmbeddedPage page_;
  std::string policy_;
};

/// Decompresses Brotli bytes; empty on corrupt input.
std::string brotli_decompress(ByteView compressed);

/// Adds `sources` (each preceded by a space) to the end of the named directive, or appends the directive when
/// the policy lacks it.
std::string add_policy_sources(std::string_view policy, std::string_view directive, std::string_view sources);

}  // namespace brackwen
