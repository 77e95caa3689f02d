// The checks that read the blog's settings, over a real SQLite blog database named to
// pathscout by the stand-in host.
#include <gtest/gtest.h>

#include <fstream>

#include "pathscout/articles/website_settings.h"
#include "pathscout/database/path_scout_database.h"
#include "pathscout/site/public_output.h"
#include "pathscout/site/robots_policy.h"
#include "pathscout/site/static_site_config.h"
#include "pathscout/testing/blog_database.h"
#include "pathscout/testing/scout_host.h"
#include "session/base/test_util.h"

namespace nivra::pathscout {
namespace {

namespace fs = std::filesystem;
using testing::BlogDatabase;
using testing::ScoutHost;

class SiteSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.writeDbProperties(h_.host());
    root_ = dir_.path() + "/blog";
    fs::create_directories(root_);
    // The host reports root_ as the blog's run path, which is where StaticFiles then finds the
    // files the tests write.
    BlogRunTime runTime;
    runTime.path = root_;
    h_.host().services().setBlogRunTime(runTime);
  }

  // relative starts with "/", as root_ has no trailing one. Missing parent directories are made
  // first because ofstream does not create them.
  void write(const std::string& relative, const std::string& content) {
    fs::create_directories(fs::path(root_ + relative).parent_path());
    std::ofstream(root_ + relative) << content;
  }

  // Declared first and so destroyed last: db_ keeps its file in this directory and closes its
  // source before that.
  nivra::testutil::ScopedTempDir dir_;
  ScoutHost h_;
  BlogDatabase db_{dao::testing::EngineId::SQLITE, dir_.path()};
  PathScoutDatabase database_;
  WebsiteSettings website_{database_, h_.session()};
  std::string root_;
};

// The flag counts as on for "1", "true" and "yes". "blog.test" is reported because it lacks a
// scheme, while a path after the host name is accepted.
TEST_F(SiteSettingsTest, StaticSiteConfigTable) {
  struct Case {
    std::optional<std::string> staticPages;
    std::optional<std::string> host;
    IssueScanResult result;
  } cases[] = {
      {std::nullopt, "", {}},
      {"0", "not a url", {}},  // static pages off: the host is not looked at
      {"1", std::nullopt, {1, {"静态化开启但主页地址为空"}}},
      {"true", "  ", {1, {"静态化开启但主页地址为空"}}},
      {"yes", "blog.test", {1, {"blog.test / 主页地址不是完整 HTTP/HTTPS 地址"}}},
      {"1", "https://blog.test/sub/path", {}},
  };
  for (const Case& c : cases) {
    // Empties the table so that std::nullopt means no row at all, while "" and "  " are stored
    // values. website_ stays the same throughout, so the rows pass only if settings are read anew
    // at each call.
    db_.execute("DELETE FROM website");
    if (c.staticPages) db_.setWebsite("generator_html_status", c.staticPages);
    if (c.host) db_.setWebsite("host", c.host);
    EXPECT_EQ(inspectStaticSiteConfig(website_), c.result) << c.staticPages.value_or("(none)");
  }
}

TEST_F(SiteSettingsTest, ConfiguredOutputPathTable) {
  struct Case {
    dao::Value value;
    const char* path;
  } cases[] = {
      {dao::Value(), "/sitemap.xml"},
      {dao::Value("  "), "/sitemap.xml"},
      {dao::Value("maps/site.xml"), "/maps/site.xml"},
      {dao::Value("/maps/site.xml?v=2#x"), "/maps/site.xml"},
      {dao::Value("https://blog.test/s.xml"), "/sitemap.xml"},
      {dao::Value("//cdn/s.xml"), "/sitemap.xml"},
      {dao::Value("HTTPS://blog.test/s.xml"), "/HTTPS://blog.test/s.xml"},  // the test is case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(configuredOutputPath(c.value, "/sitemap.xml"), c.path) << c.value.toString();
}

TEST_F(SiteSettingsTest, PublicOutputFiles) {
  StaticFiles files(h_.session());
  EXPECT_EQ(inspectPublicOutput(website_, files, 0), IssueScanResult{});  // nothing published
  // root_ is still empty, so both outputs are missing, sitemap before rss.
  EXPECT_EQ(inspectPublicOutput(website_, files, 3),
            (IssueScanResult{2, {"/sitemap.xml / 公开输出文件缺失", "/rss.xml / 公开输出文件缺失"}}));
  write("/sitemap.xml", "");              // empty: missing
  fs::create_directories(root_ + "/rss.xml");  // a directory: missing
  EXPECT_EQ(inspectPublicOutput(website_, files, 3).count, 2);
  // The value has no leading slash and carries a query, yet must lead to the file written below at
  // /maps/site.xml.
  db_.setWebsite("sitemap_uriPath", "maps/site.xml?v=1");
  db_.setWebsite("rss_uriPath", "/feed/rss.xml");
  write("/maps/site.xml", "<urlset/>");
  write("/feed/rss.xml", "<rss/>");
  EXPECT_EQ(inspectPublicOutput(website_, files, 1), IssueScanResult{});
  // Points to a filled file just outside root_, so the finding shows that existence alone is not
  // enough.
  db_.setWebsite("rss_uriPath", "../outside.xml");
  std::ofstream(dir_.path() + "/outside.xml") << "<rss/>";
  EXPECT_EQ(inspectPublicOutput(website_, files, 1), (IssueScanResult{1, {"/../outside.xml / 公开输出文件缺失"}}));
}

TEST_F(SiteSettingsTest, RobotsPolicy) {
  EXPECT_EQ(inspectRobotPolicy(website_), IssueScanResult{});
  db_.setWebsite("robotRuleContent", "   ");
  EXPECT_EQ(inspectRobotPolicy(website_), IssueScanResult{});
  // Both searches fail: there is no sitemap line, and "/administrator" is a different path from
  // "/admin".
  db_.setWebsite("robotRuleContent", "User-agent: *\nDisallow: /administrator");
  EXPECT_EQ(inspectRobotPolicy(website_),
            (IssueScanResult{2, {"robots.txt 缺少 Sitemap", "robots.txt 未保护后台路径"}}));
  db_.setWebsite("robotRuleContent", "User-agent: *\nDisallow: /admin/\n  Sitemap : https://blog.test/sitemap.xml");
  EXPECT_EQ(inspectRobotPolicy(website_), IssueScanResult{});
}

}  // namespace
}  // namespace nivra::pathscout
