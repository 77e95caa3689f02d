/*
 * Feeds small pages to the discovery and compares the complete list of URL and label pairs, so
 * order, labels and left-out links are all checked at once.
 */
#include "pathscout/crawl/link_discovery.h"

#include <gtest/gtest.h>

namespace nivra::pathscout {
namespace {

using Links = std::vector<std::pair<std::string, std::string>>;

TEST(LinkDiscovery, SameSitePagesInDocumentOrder) {
  // "/about/" repeats the key of "/about", so the label "again" is lost. The https and ":8080"
  // links have another origin. The empty link takes its path as label, unencoded, while its URL is
  // percent-encoded. "/a b" ends the walk, which is why "/never" is missing.
  Links links = discoverCrawlLinks("http://blog.test/", R"html(
      <a href="/about">About <b>us</b></a>
      <a href="/about/">again</a>
      <a href="posts/1.html?utm=x#c">First post</a>
      <a href="/admin/login">admin</a><a href="/api/list">api</a><a href="/plugin/x">plugin</a>
      <a href="/style.CSS">css</a><a href="/img/a.png">png</a>
      <a href="mailto:a@b.test">mail</a><a href="javascript:alert(1)">js</a><a href="#top">top</a>
      <a href="//cdn.test/x">cdn</a><a href="http://other.test/x">other</a><a href="https://blog.test/x">tls</a>
      <a href="http://blog.test:8080/x">port</a>
      <a href="/文章/你好"></a>
      <a href="/">home</a>
      <a href=" /tagged ">  </a>
      <a href="/a b">blank inside</a>
      <a href="/never">after the blank</a>)html");
  EXPECT_EQ(links, (Links{{"http://blog.test/about", "About us"},
                          {"http://blog.test/posts/1.html", "First post"},
                          {"http://blog.test/%E6%96%87%E7%AB%A0/%E4%BD%A0%E5%A5%BD", "/文章/你好"},
                          {"http://blog.test", "home"},
                          {"http://blog.test/tagged", "/tagged"}}));
}

TEST(LinkDiscovery, BlogUnderASubPath) {
  Links links = discoverCrawlLinks("http://blog.test/blog", "<a href=\"post\">p</a><a href=\"../x\">up</a>");
  EXPECT_EQ(links, (Links{{"http://blog.test/blog/post", "p"}, {"http://blog.test/x", "up"}}));
}

TEST(LinkDiscovery, FetchedTextIsOnlyData) {
  // The script's src is no "a[href]" and is ignored. The entities in the link text are decoded, so
  // the label holds literal "<" and ">" characters.
  Links links = discoverCrawlLinks("http://blog.test", "<script src=\"/evil.js\"></script>"
                                                       "<a href=\"/x\">&lt;img src=x onerror=alert(1)&gt;</a>");
  EXPECT_EQ(links, (Links{{"http://blog.test/x", "<img src=x onerror=alert(1)>"}}));
}

}  // namespace
}  // namespace nivra::pathscout
