/*
 * Fixes which Host and Origin values count as loopback and how a request target becomes a path,
 * each as a table of inputs run through one function.
 */
#include "app/webdav/request.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

TEST(HostCheck, OnlyLoopbackNamesPass) {
  for (const auto* host : {"127.0.0.1", "127.0.0.1:8080", "LOCALHOST:1", " localhost ", "[::1]", "[::1]:443"})
    EXPECT_TRUE(is_allowed_host(host)) << host;
  // The whole name has to match: "127.0.0.1.nip.io" and "localhost.evil" only begin like a
  // loopback name.
  for (const auto* host : {"127.0.0.2", "[::1]x", "localhost.evil", "evil.com", "", "127.0.0.1.nip.io", "[::2]"})
    EXPECT_FALSE(is_allowed_host(host)) << host;
}

TEST(OriginCheck, OnlyLoopbackPagesPass) {
  for (const auto* origin : {"null", "HTTP://127.0.0.1:8080/x", "https://localhost", "http://[::1]:3000"})
    EXPECT_TRUE(is_allowed_origin(origin)) << origin;
  // Only http and https count as schemes, and "null" passes only as that exact word.
  for (const auto* origin : {"file://", "file:///etc", "http://evil.com", "http://", "ws://127.0.0.1", "nul"})
    EXPECT_FALSE(is_allowed_origin(origin)) << origin;
}

TEST(RequestPath, IsDecodedWithoutItsQueryAndNormalised) {
  // A malformed escape such as %zz stays as it is, + is no space, and ".." stops at the root.
  // Decoding comes before normalising, so %2F separates parts like a plain slash.
  const std::pair<const char*, const char*> cases[] = {
      {"/a%2Fb%zz?x=1", "/a/b%zz"},
      {"/a%20b/c+d", "/a b/c+d"},
      {"/%C3%a9t%C3%A9/", "/\u00e9t\u00e9"},
      {"/x%", "/x%"},
      {"/%ff", "/\xff"},
      {"", "/"},
      {"?q", "/"},
      {"/a/../../b", "/b"},
      {"/a%5Cb/", "/a\\b"},
      {"//trail%20", "/trail "},
      {"/%20lead/./x/", "/ lead/x"},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(request_path(target), path) << target;
}

}  // namespace
}  // namespace brackwen
