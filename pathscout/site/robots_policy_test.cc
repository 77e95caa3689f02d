/*
 * Runs the two text searches over tables of robots rules, with no host or settings involved, and
 * streams the rules into the failure message to show which row broke.
 */
#include "pathscout/site/robots_policy.h"

#include <gtest/gtest.h>

namespace nivra::pathscout {
namespace {

// The false rows pin the edges: "sitemap:" in mid-line does not count, and in "sitemaps:" an s
// stands where blanks or the colon must follow.
TEST(RobotsPolicy, SitemapTable) {
  struct Case {
    const char* robots;
    bool named;
  } cases[] = {
      {"Sitemap: https://blog.test/sitemap.xml", true},
      {"User-agent: *\n   SITEMAP : /s.xml", true},  // indented, capitals, blank before the colon
      {"User-agent: *\r\n\tsitemap:/s.xml\r\n", true},
      {"User-agent: *\rSitemap: /s.xml", true},
      {"User-agent: *\nDisallow: /admin # sitemap: no", false},
      {"User-agent: *\nsitemaps: /x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(namesSitemap(c.robots), c.named) << c.robots;
}

// "/admin*" fails as it is neither exactly "/admin" nor starts with "/admin/"; "# Disallow" fails
// because the trimmed line starts with "#".
TEST(RobotsPolicy, AdminDisallowTable) {
  struct Case {
    const char* robots;
    bool kept;
  } cases[] = {
      {"User-agent: *\nDisallow: /admin", true},
      {"DISALLOW:/admin/", true},
      {"  disallow:   /admin/login  ", true},
      {"User-agent: Bad\r\nDisallow: /admin\r\n", true},  // the group plays no part
      {"Disallow: /administrator", false},
      {"Disallow: /admin*", false},
      {"Allow: /admin", false},
      {"# Disallow: /admin", false},
      {"Disallow:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasAdminDisallow(c.robots), c.kept) << c.robots;
}

}  // namespace
}  // namespace nivra::pathscout
