/*
 * Checks how a text splits into its parts, which texts are refused, and how references resolve
 * against a base. Each test walks a table and names the failing row in its message. The inputs
 * include raw UTF-8 bytes, which are expected back percent-encoded in the raw path and in resolved
 * texts, and decoded in the plain path.
 */
#include "session/base/web/uri.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

TEST(Uri, PartsTable) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<int> port;
    const char* rawPath;
    const char* path;
  } cases[] = {
      {"https://Blog.Example:8443/a/b?x=1#f", "https", "Blog.Example", 8443, "/a/b", "/a/b"},
      {"http://blog.example", "http", "blog.example", std::nullopt, "", ""},
      {"http://blog.example/", "http", "blog.example", std::nullopt, "/", "/"},
      {"http://blog.example:/x", "http", "blog.example", std::nullopt, "/x", "/x"},
      {"/posts/1.html", "", "", std::nullopt, "/posts/1.html", "/posts/1.html"},
      {"about", "", "", std::nullopt, "about", "about"},
      {"/a%20b", "", "", std::nullopt, "/a%20b", "/a b"},
      {"/\xE6\x96\x87\xE7\xAB\xA0", "", "", std::nullopt, "/%E6%96%87%E7%AB%A0", "/\xE6\x96\x87\xE7\xAB\xA0"},
      {"mailto:a@b.example", "mailto", "", std::nullopt, "a@b.example", "a@b.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto uri = Uri::parse(c.text);
    // Must be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(uri->scheme(), c.scheme);
    EXPECT_EQ(uri->host(), c.host);
    EXPECT_EQ(uri->port(), c.port);
    EXPECT_EQ(uri->rawPath(), c.rawPath);
    EXPECT_EQ(uri->path(), c.path);
  }
}

// In order: a blank in the path, a "%" without two hex digits, a "<" in the host, an IPv6 bracket
// that is not closed, and a port too large for int32.
TEST(Uri, TextsThatAreNoUri) {
  for (const char* text : {"http://blog.example/a b", "/a%zz", "http://bl<og/", "http://[::1/",
                           "http://host:99999999999/"}) {
    EXPECT_FALSE(Uri::parse(text).has_value()) << text;
  }
}

// The base path is /b/c/d;p, whose last segment is dropped before a relative path is joined: "g"
// gives /b/c/g. "../../../g" climbs one level more than there is, and the surplus ".." is dropped
// at the root. "?y" keeps the path and replaces the query, while "#s" and "" keep both.
TEST(Uri, ResolvesReferencesByRfc3986) {
  auto base = Uri::parse("http://a.example/b/c/d;p?q");
  ASSERT_TRUE(base.has_value());
  struct Case {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"g", "http://a.example/b/c/g"},
      {"./g", "http://a.example/b/c/g"},
      {"g/", "http://a.example/b/c/g/"},
      {"/g", "http://a.example/g"},
      {"//g.example/x", "http://g.example/x"},
      {"?y", "http://a.example/b/c/d;p?y"},
      {"#s", "http://a.example/b/c/d;p?q#s"},
      {"../g", "http://a.example/b/g"},
      {"../../../g", "http://a.example/g"},
      {"", "http://a.example/b/c/d;p?q"},
      {"https://other.example/", "https://other.example/"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "http://a.example/b/c/%E4%BD%A0%E5%A5%BD"},
  };
  for (const Case& c : cases) {
    auto ref = Uri::parse(c.reference);
    ASSERT_TRUE(ref.has_value()) << c.reference;
    auto resolved = base->resolve(*ref);
    ASSERT_TRUE(resolved.has_value()) << c.reference;
    EXPECT_EQ(resolved->toString(), c.resolved) << c.reference;
  }
  // A base without a scheme resolves nothing, even when both texts parse.
  EXPECT_FALSE(Uri::parse("/relative")->resolve(*Uri::parse("x")).has_value());
}

}  // namespace
}  // namespace nivra
