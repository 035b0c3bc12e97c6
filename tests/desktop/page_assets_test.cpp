/*
 * Tests how a page server turns brotli-compressed assets into responses, and how it completes the
 * content policy sent with the entry page. Most tests use a small page built here, whose
 * placeholder is replaced by a new nonce on each serve. The last test turns to the page embedded
 * in the build and recomputes its script hashes from the served bodies.
 */
#include "desktop/page_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brackwen-base/encoding.h"
#include "brackwen-base/sha256.h"

namespace brackwen {
namespace {

constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

Bytes compress(std::string_view text) {
  // The encoder needs room for its worst case up front; size carries the capacity in and the
  // written length out, and the buffer is then cut to it.
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A page of two files, stored as the build stores them.
struct TestPage {
  // Order matters from here down: the asset list is built from these compressed bytes, and the
  // server from the list and the hashes.
  Bytes entry = compress(R"(<style nonce="__BRACKWEN_STYLE_NONCE__">a{}</style><script src="/assets/app.js">)");
  Bytes script = compress("console.log(1)");
  std::vector<EmbeddedAsset> assets{{"/assets/app.js", script}, {"/index.html", entry}};
  std::vector<std::string_view> hashes{"'sha256-abc='"};
  PageServer server{{assets, hashes}, std::string(kPolicy)};
};

std::string nonce_in(const std::string& text, const char* pattern) {
  // Yields the first capture group, or an empty string when nothing matches, so callers must rule
  // out empty before comparing nonces.
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

TEST(PageServer, CompletesThePolicyWithTheScriptHashAndAFreshStyleNonce) {
  const TestPage page;
  const PageResponse first = page.server.serve("/index.html");
  EXPECT_EQ(first.mime_type, "text/html");
  const std::string nonce = nonce_in(first.body, R"re(nonce="(\d+)")re");
  ASSERT_FALSE(nonce.empty()) << first.body;
  EXPECT_EQ(first.content_policy,
            "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' "
            "'unsafe-inline' 'nonce-" +
                nonce + "'");

  const PageResponse second = page.server.serve("/index.html");
  EXPECT_NE(nonce_in(second.body, R"re(nonce="(\d+)")re"), nonce);
  // Body and policy of one response must carry the same nonce. Browsers ignore 'unsafe-inline'
  // once a nonce is present, so a mismatch would block the page's style.
  EXPECT_EQ(nonce_in(second.body, R"re(nonce="(\d+)")re"), nonce_in(second.content_policy, R"re('nonce-(\d+)')re"));
}

TEST(PageServer, AnswersEveryPathThatItLacksWithThePage) {
  const TestPage page;
  // Deep links, a missing asset, a near miss of the entry's name and an empty path all get the
  // entry page, policy included, rather than an error.
  for (const auto* path : {"/", "/explorer/deep/link", "/assets/missing.js", "/index.htm", ""}) {
    const PageResponse response = page.server.serve(path);
    EXPECT_EQ(response.path, "/index.html") << path;
    EXPECT_FALSE(response.content_policy.empty()) << path;
  }
}

TEST(PageServer, ServesOtherAssetsDecompressedAndWithoutAPolicy) {
  const TestPage page;
  const PageResponse script = page.server.serve("/assets/app.js");
  EXPECT_EQ(script.body, "console.log(1)");
  EXPECT_EQ(script.mime_type, "text/javascript");
  EXPECT_TRUE(script.content_policy.empty());
}

TEST(PagePolicy, AddsSourcesToTheNamedDirectiveOnly) {
  // "script-src-elem" starts with the wanted name, so a plain prefix search would extend the wrong
  // directive. The next two cases show an absent directive being appended and empty sources
  // leaving the text unchanged.
  EXPECT_EQ(add_policy_sources("script-src-elem 'none'; script-src 'self'", "script-src", "'x'"),
            "script-src-elem 'none'; script-src 'self' 'x'");
  EXPECT_EQ(add_policy_sources("default-src 'self'", "style-src", "'n'"), "default-src 'self'; style-src 'n'");
  EXPECT_EQ(add_policy_sources("style-src 'self'", "style-src", ""), "style-src 'self'");
}

TEST(PageServer, RejectsCorruptStoredBytesAsAnEmptyBody) {
  EXPECT_EQ(brotli_decompress(bytes_of("not brotli at all")), "");
}

// The page that this build embeds: every script's hash is the one that the policy admits it by.
TEST(EmbeddedPage, HoldsTheEntryAndTheHashOfEveryScript) {
  const PageServer server(kEmbeddedPage, std::string(kPolicy));
  ASSERT_TRUE(server.contains("/index.html"));
  size_t scripts = 0;
  for (const EmbeddedAsset& asset : kEmbeddedPage.assets) {
    if (!asset.path.ends_with(".js")) continue;
    // Hashes the decompressed body, because a browser hashes the script text it receives, not the
    // stored form.
    const std::string hash = "'sha256-" + base64_encode(sha256(bytes_of(server.serve(asset.path).body))) + "'";
    // A 32-byte digest takes 44 base64 characters; with the opening quote and "sha256-" (8) and
    // the closing quote (1) that makes 53.
    EXPECT_EQ(hash.size(), 53U);
    // Hashes are matched by position: the nth one belongs to the nth asset ending in ".js", so
    // both lists must keep the same order.
    EXPECT_EQ(kEmbeddedPage.script_hashes[scripts++], hash) << asset.path;
  }
  // Catches a leftover hash that would admit a script the page does not hold.
  EXPECT_EQ(kEmbeddedPage.script_hashes.size(), scripts);
}

}  // namespace
}  // namespace brackwen
