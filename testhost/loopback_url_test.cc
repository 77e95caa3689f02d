/*
 * Checks URL splitting, the loopback test and path resolution on literal URLs, with no network
 * involved.
 */
#include "testhost/loopback_url.h"

#include <gtest/gtest.h>

namespace nivra::testhost {
namespace {

TEST(LoopbackUrlTest, SplitsHttpUrls) {
  // Covers lower-casing of the host, an explicit port and the dropped fragment in one URL.
  auto u = parseHttpUrl("http://LocalHost:8600/a/b?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->port, 8600);
  EXPECT_EQ(u->target, "/a/b?x=1");
  auto plain = parseHttpUrl("https://example.org");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port, 443);
  EXPECT_EQ(plain->target, "/");
  EXPECT_EQ(parseHttpUrl("http://127.0.0.1?q")->target, "/?q");
}

TEST(LoopbackUrlTest, RefusesWhatIsNotAnHttpUrl) {
  EXPECT_FALSE(parseHttpUrl("/relative"));
  EXPECT_FALSE(parseHttpUrl("ftp://127.0.0.1/x"));
  // The third slash ends the host at once, leaving it empty.
  EXPECT_FALSE(parseHttpUrl("http:///nohost"));
  // 99999 is above the highest port, 65535.
  EXPECT_FALSE(parseHttpUrl("http://127.0.0.1:99999/"));
}

TEST(LoopbackUrlTest, LoopbackHostsAndRelativeUrls) {
  EXPECT_TRUE(isLoopbackHost("127.0.0.1"));
  EXPECT_TRUE(isLoopbackHost("localhost"));
  EXPECT_FALSE(isLoopbackHost("127.0.0.2"));
  EXPECT_FALSE(isLoopbackHost("example.org"));
  EXPECT_EQ(resolveAgainst("http://127.0.0.1:9/", "/upload/a.zip"), "http://127.0.0.1:9/upload/a.zip");
  EXPECT_EQ(resolveAgainst("http://h", "//other/x"), "//other/x");
  EXPECT_EQ(resolveAgainst("http://h", "http://x/y"), "http://x/y");
}

}  // namespace
}  // namespace nivra::testhost
