/*
 * Follows one table through accepted, repeated and refused URLs, then checks the normalising on
 * its own. The steps build on each other: later expectations depend on which pages entered before.
 */
#include "pathscout/crawl/crawl_page_table.h"

#include <gtest/gtest.h>

namespace nivra::pathscout {
namespace {

TEST(CrawlPageTable, NormalisedUrlsEnterOnce) {
  CrawlPageTable table;
  EXPECT_FALSE(table.add(" http://blog.test/ ", "x", 10));  // blanks around are no URL
  EXPECT_EQ(table.add("http://blog.test/", "首页", 10), "http://blog.test");
  EXPECT_EQ(table.add("http://blog.test/about/", "/about/", 10), "http://blog.test/about");
  EXPECT_FALSE(table.add("http://blog.test/about#team", "About", 10));    // the same page
  EXPECT_EQ(table.add("http://blog.test/list?page=2#x", "", 10), "http://blog.test/list?page=2");  // query stays
  EXPECT_EQ(table.add("http://blog.test/关于", "关于", 10), "http://blog.test/%E5%85%B3%E4%BA%8E");
  // The path is already percent-encoded, and dropping the last "/" makes it equal to the page
  // entered just above.
  EXPECT_FALSE(table.add("http://blog.test/%E5%85%B3%E4%BA%8E/", "x", 10));
  EXPECT_FALSE(table.add("/relative", "x", 10));
  EXPECT_FALSE(table.add("ftp://blog.test/x", "x", 10));
  EXPECT_FALSE(table.add("http://blog.test/a b", "x", 10));
  EXPECT_EQ(table.label("http://blog.test/list?page=2"), "http://blog.test/list?page=2");  // blank label: the URL
  EXPECT_EQ(table.label("http://blog.test/about"), "/about/");
  EXPECT_EQ(table.size(), 4u);
  // Four pages are held and the maximum is now 4, so even a new, valid URL is refused.
  EXPECT_FALSE(table.add("http://blog.test/more", "m", 4));  // full
}

TEST(CrawlPageTable, NormaliseTable) {
  // Blanks go first, then all three slashes; the two after "http:" are not at the end and stay.
  EXPECT_EQ(normalizeCrawlUrl("  http://b.test///  "), "http://b.test");
  EXPECT_EQ(normalizeCrawlUrl("/"), "/");
  // Everything from "#" on is cut, which leaves nothing; add refuses such a blank result.
  EXPECT_EQ(normalizeCrawlUrl("#only"), "");
}

}  // namespace
}  // namespace nivra::pathscout
