/*
 * Pins the URL rules down with tables of input and expected answer, printing the input when most
 * table rows fail. The cases concentrate on the borders: default ports, letter case, blanks inside
 * an address, and texts that are no absolute URL. The crawl relies on these answers to decide
 * which links it follows, so a changed row means a changed crawl.
 */
#include "pathscout/common/site_urls.h"

#include <gtest/gtest.h>

namespace nivra::pathscout {
namespace {

TEST(SiteUrls, HttpUrlTable) {
  struct Case {
    const char* text;
    bool http;
  } cases[] = {
      {"https://blog.example/a", true}, {"HTTP://blog.example", true}, {"ftp://blog.example", false},
      {"/just/a/path", false},          {"http:///x", false},          {"https://exa mple.com", false},
      {"", false},                      {"blog.example", false},       {"https://blog.example/文章", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isHttpUrl(c.text), c.http) << c.text;
}

TEST(SiteUrls, SameSiteTable) {
  // A missing port equals the scheme's default, so ":80" matches under http and ":443" under
  // https. "/relative" has neither scheme nor host and is therefore not the site's, since it is
  // compared without being resolved first.
  struct Case {
    const char* site;
    const char* url;
    bool same;
  } cases[] = {
      {"http://blog.example", "http://blog.example/about", true},
      {"http://blog.example/", "http://BLOG.example:80/x", true},
      {"https://blog.example", "https://blog.example:443/", true},
      {"http://blog.example", "https://blog.example/", false},
      {"http://blog.example", "http://blog.example:8080/", false},
      {"http://blog.example", "http://other.example/", false},
      {"http://blog.example", "/relative", false},
      {"http://blog.example", "http://blog.example/a b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSameSiteUrl(c.site, c.url), c.same) << c.site << " " << c.url;
  EXPECT_EQ(effectivePort(*Uri::parse("ftp://x/")), -1);
  EXPECT_EQ(effectivePort(*Uri::parse("HTTPS://x/")), 443);
}

TEST(SiteUrls, TextRulesTable) {
  EXPECT_EQ(joinUrl("http://b.example/", "about"), "http://b.example/about");
  EXPECT_EQ(joinUrl("http://b.example/blog", "about"), "http://b.example/blog/about");
  EXPECT_EQ(joinUrl("http://b.example", "/a/"), "http://b.example/a/");
  EXPECT_EQ(joinUrl("http://b.example", " "), "http://b.example");
  EXPECT_EQ(joinUrl("http://b.example", "https://o.example/x"), "https://o.example/x");
  EXPECT_EQ(normalizeHost(""), "");
  EXPECT_EQ(normalizeHost("blog.example"), "http://blog.example");
  EXPECT_EQ(normalizeHost("https://blog.example"), "https://blog.example");
  EXPECT_EQ(normalizeUrl(" /a/b.png?x=1#f "), "/a/b.png");
  // The cut at "?" leaves "/a#f", and the cut at "#" then leaves "/a".
  EXPECT_EQ(normalizeUrl("/a#f?x"), "/a");
  EXPECT_EQ(normalizeUrl("  "), "");
  // Unlike normalizeUrl, the query stays, even though the fragment after it goes.
  EXPECT_EQ(stripFragment(" /a?x#f "), "/a?x");
  EXPECT_EQ(trimTrailingSlash(" http://b.example/// "), "http://b.example");
  EXPECT_EQ(trimTrailingSlash("/"), "/");
  // One slash is dropped, then the loop stops at length 1, so a root path never becomes empty.
  EXPECT_EQ(trimTrailingSlash("//"), "/");
}

TEST(SiteUrls, DiscoveryAndSkipTables) {
  for (const char* href : {"", " ", "#top", "mailto:a@b", "TEL:1", "JavaScript:void(0)", "data:x", "//cdn/x"}) {
    EXPECT_FALSE(shouldDiscoverHref(href)) << href;
  }
  // "?page=2" passes here, but discoverCrawlLinks removes the query first and so hands over an
  // empty text, which is refused.
  for (const char* href : {"/about", "about", "https://b.example/x", "?page=2"}) {
    EXPECT_TRUE(shouldDiscoverHref(href)) << href;
  }
  struct Case {
    const char* path;
    bool skip;
  } cases[] = {
      {"", false},          {"/", false},           {"/about", false},     {"/admin", true},
      {"/Admin/x", true},   {"/api/v1", true},      {"/plugin/x", true},   {"/style.CSS", true},
      {"/a/b.jpeg", true},  {"/font.woff2", true},  {"/post.html", false}, {"/feed.xml", true},
      {"/administrator", true},  // starts with /admin
  };
  for (const Case& c : cases) EXPECT_EQ(shouldSkipCrawlPath(c.path), c.skip) << c.path;
}

TEST(SiteUrls, HomePageTable) {
  EXPECT_TRUE(isHomePage("http://b.example"));
  EXPECT_TRUE(isHomePage("http://b.example/"));
  EXPECT_FALSE(isHomePage("http://b.example/about"));
  // The blank makes the parse fail, and an address that cannot be read is not taken for the home
  // page.
  EXPECT_FALSE(isHomePage("http://b.example/a b"));
}

}  // namespace
}  // namespace nivra::pathscout
