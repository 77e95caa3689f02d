// The crawl over a small site served by the stand-in host's fetches (real TCP):
// missing and shared titles, canonical, h1, viewport, broken pages, Chinese paths.
#include "pathscout/crawl/site_crawl.h"

#include <gtest/gtest.h>

#include "pathscout/articles/website_settings.h"
#include "pathscout/database/path_scout_database.h"
#include "pathscout/testing/blog_database.h"
#include "pathscout/testing/scout_host.h"
#include "session/base/errors.h"
#include "session/base/io_util.h"
#include "session/base/test_util.h"

namespace nivra::pathscout {
namespace {

using testhost::HttpFixture;
using testing::ScoutHost;

const std::string kSite = ScoutHost::kSite;
// The percent-encoded UTF-8 form of /文章/你好, in which the raw href of the first test is expected to
// be requested.
const std::string kChinese = kSite + "/%E6%96%87%E7%AB%A0/%E4%BD%A0%E5%A5%BD";

// A page that passes every rule unless told otherwise.
std::string page(const std::string& title, const std::string& description, const std::string& body = "<h1>H</h1>") {
  // An empty title leaves the tag out altogether, which brings up pageTitleMissing; the
  // description tag is written in any case.
  std::string head = title.empty() ? "" : "<title>" + title + "</title>";
  head += "<meta name=\"description\" content=\"" + description + "\">";
  // The canonical is the same absolute address on every page, and it passes although it is not the
  // page's own address.
  head += "<link rel=\"canonical\" href=\"" + kSite + "/c\"><meta name=\"viewport\" content=\"width=device-width\">";
  return "<!doctype html><html lang=\"zh\"><head>" + head + "</head><body>" + body + "</body></html>";
}

// Repeated on purpose by /about in the first test and by /twin further down, to bring up a
// description duplicate with the home page.
const std::string kHomeDescription = "The home page of the test blog, long enough.";

class SiteCrawlTest : public ::testing::Test {
 protected:
  PageCrawlResult crawl(const std::vector<ArticlePageTarget>& articles, PathScoutConfig config = {}) {
    WebsiteSettings website(database_, h_.session());
    return crawlSitePages(h_.session(), website, articles, config);
  }

  // Lists the requests in the order they were made, failed ones included, so a comparison checks
  // both the choice of pages and their order.
  std::vector<std::string> fetched() {
    std::vector<std::string> urls;
    for (const testhost::FetchRecord& r : h_.http().records()) urls.push_back(r.accessUrl);
    return urls;
  }

  void serveHome(const std::string& body) {
    h_.http().setFixture(kSite, HttpFixture::text(page("The test blog home page", kHomeDescription, body)));
  }

  ScoutHost h_;
  PathScoutDatabase database_;
};

// The six requests come from four sources: the home page first, then /about from the settings, the
// two posts from the articles, and the Chinese page and /missing from the links. The links to
// /about and both posts add nothing, as those pages are already listed, even though one link ends
// in a slash.
TEST_F(SiteCrawlTest, HomeListedPagesArticlesAndDiscoveredLinks) {
  serveHome(R"html(<h1>Home</h1><script src="/evil.js"></script>
      <a href="/about">About</a><a href="/posts/dup-1">one</a><a href="/posts/dup-2/">two</a>
      <a href="/文章/你好">你好</a><a href="/missing">gone</a>
      <a href="/admin">admin</a><a href="/style.css">css</a><a href="javascript:alert(1)">js</a>
      <a href="/a b">blank</a><a href="/never">never</a>)html");
  h_.http().setFixture(kSite + "/about", HttpFixture::text(page("", kHomeDescription)));
  const std::string shared = "A title three pages share";
  h_.http().setFixture(kSite + "/posts/dup-1", HttpFixture::text(page(shared, "First duplicate post, described.")));
  h_.http().setFixture(kSite + "/posts/dup-2", HttpFixture::text(page(shared, "Second duplicate post, described.")));
  h_.http().setFixture(kChinese, HttpFixture::text(page(shared, "一篇中文文章的描述，长度足够通过检查规则的要求，每个汉字只算一个单位。")));

  PathScoutConfig config;
  // Only the first entry is on the site's own origin. The second differs in its host and the third
  // only in its port, so neither is requested.
  config.extraPaths = "about/\nhttp://other.test/x\nhttp://blog.test:81/x";
  PageCrawlResult r = crawl({{"Dup 1", "/posts/dup-1"}, {"Dup 2", "posts/dup-2"}}, config);

  EXPECT_EQ(fetched(), (std::vector<std::string>{kSite, kSite + "/about", kSite + "/posts/dup-1",
                                                 kSite + "/posts/dup-2", kChinese, kSite + "/missing"}));
  // Six requests less /missing, which has no fixture and is answered with 502.
  EXPECT_EQ(r.crawledPageCount, 5);
  ASSERT_EQ(r.failed.count, 1);
  ASSERT_EQ(r.failed.samples.size(), 1u);
  EXPECT_EQ(r.failed.samples[0].rfind(kSite + "/missing / Error send http request, status code:502 body => ", 0), 0u)
      << r.failed.samples[0];
  // One missing title, one title shared by three pages and one description shared by two: a shared
  // text counts once, however many pages carry it.
  EXPECT_EQ(r.seo.count, 3);
  EXPECT_EQ(r.seo.sampleDetails, (std::vector<HealthCheckSample>{
                                     {"pageTitleMissing", "/about/"},
                                     {"pageTitleDuplicate", "Dup 1, Dup 2, 你好"},
                                     {"pageDescriptionDuplicate", "首页, /about/"}}));
  EXPECT_TRUE(r.seo.homeIssue);  // a shared description names the home page
  for (const testhost::FetchRecord& f : h_.http().records()) {
    EXPECT_EQ(f.requestHeaders.value("User-Agent", ""), "Nivra PathScout/4.0") << f.accessUrl;
    EXPECT_EQ(f.method, "GET");
  }
}

// Loads the site from routes.json, which pairs each URL with a body file and an optional status,
// 200 when left out. The page /gone answers 404, so seven requests give six crawled pages.
TEST_F(SiteCrawlTest, TheSmallSiteFixture) {
  const std::string dir = PATHSCOUT_FIXTURES "/site";
  json::Json routes = json::parse(IOUtil::readFile(dir + "/routes.json"));
  for (const json::Json& route : routes["routes"]) {
    h_.http().setFixture(route["url"].get<std::string>(),
                         HttpFixture::text(IOUtil::readFile(dir + "/" + route["file"].get<std::string>()),
                                           route.value("status", 200)));
  }
  PageCrawlResult r = crawl({});
  EXPECT_EQ(fetched(), (std::vector<std::string>{kSite, kSite + "/about", kSite + "/posts/first",
                                                 kSite + "/posts/second", kSite + "/noindex",
                                                 kSite + "/%E4%B8%AD%E6%96%87/%E9%A1%B5%E9%9D%A2", kSite + "/gone"}));
  EXPECT_EQ(r.crawledPageCount, 6);
  EXPECT_EQ(r.failed.count, 1);
  ASSERT_EQ(r.failed.samples.size(), 1u);
  EXPECT_EQ(r.failed.samples[0].rfind(kSite + "/gone / Error send http request, status code:404 body => ", 0), 0u);
  // The count goes on past the five samples kept, so two of the seven findings have no sample
  // below.
  EXPECT_EQ(r.seo.count, 7);
  EXPECT_EQ(r.seo.sampleDetails, (std::vector<HealthCheckSample>{
                                     {"pageTitleMissing", "About"},
                                     {"pageH1Multiple", "First post"},
                                     {"pageCanonicalNotAbsolute", "Second post"},
                                     {"pageNoIndex", "Hidden page"},
                                     {"pageViewportMissing", "Hidden page"}}));
  EXPECT_FALSE(r.seo.homeIssue);
  // The page's own style sheet and script, the admin path and the feed were never asked for.
  for (const std::string& url : fetched()) {
    EXPECT_EQ(url.find("/static/"), std::string::npos) << url;
    EXPECT_EQ(url.find("/admin"), std::string::npos) << url;
  }
}

// With room for one page, neither the article /a nor the link /about is requested. Neither has a
// fixture, so a request for one would also show up as a failure.
TEST_F(SiteCrawlTest, OnePageCrawlsTheHomePageOnly) {
  serveHome("<h1>Home</h1><a href=\"/about\">About</a>");
  PathScoutConfig config;
  config.maxPages = 1;
  PageCrawlResult r = crawl({{"A", "/a"}}, config);
  EXPECT_EQ(fetched(), (std::vector<std::string>{kSite}));
  EXPECT_EQ(r.crawledPageCount, 1);
  EXPECT_EQ(r.failed.count, 0);
  EXPECT_EQ(r.seo.count, 0);
  EXPECT_FALSE(r.seo.homeIssue);
}

// The 500 makes the fetch throw before link discovery is reached, so /found in the error body is
// not followed. The page /listed was queued before the loop began and is still crawled.
TEST_F(SiteCrawlTest, AHomePageThatFailsStopsDiscovery) {
  h_.http().setFixture(kSite, HttpFixture::text("<a href=\"/found\">x</a>", 500));
  h_.http().setFixture(kSite + "/listed", HttpFixture::text(page("A listed page title", "Described well enough, with words.")));
  PathScoutConfig config;
  config.extraPaths = "/listed";
  PageCrawlResult r = crawl({}, config);
  EXPECT_EQ(fetched(), (std::vector<std::string>{kSite, kSite + "/listed"}));
  EXPECT_EQ(r.crawledPageCount, 1);
  EXPECT_EQ(r.failed.count, 1);
  EXPECT_EQ(r.failed.samples,
            (std::vector<std::string>{kSite + " / Error send http request, status code:500 body => <a href=\"/found\">x</a>"}));
}

// The home address loses its blanks and its closing slash, which makes /blog the first request.
// The relative path is then joined below it as /blog/about, not at the root of the host.
TEST_F(SiteCrawlTest, ABlogUnderASubPathKeepsIt) {
  PublicInfo info;
  info.homeUrl = " http://blog.test/blog/ ";
  h_.host().services().setPublicInfo(info);
  h_.http().setFixture(kSite + "/blog", HttpFixture::text(page("The test blog home page", kHomeDescription)));
  h_.http().setFixture(kSite + "/blog/about", HttpFixture::text(page("About the test blog", "About, described well enough here.")));
  PathScoutConfig config;
  config.extraPaths = "about";
  PageCrawlResult r = crawl({}, config);
  EXPECT_EQ(fetched(), (std::vector<std::string>{kSite + "/blog", kSite + "/blog/about"}));
  EXPECT_EQ(r.crawledPageCount, 2);
  EXPECT_EQ(r.seo.count, 0);
}

// One bare page with six findings shows that the count takes them all while the samples stop at
// five.
TEST_F(SiteCrawlTest, HomePageFindingsSetTheHomeFlag) {
  h_.http().setFixture(kSite, HttpFixture::text("<html><body>bare</body></html>"));
  PageCrawlResult r = crawl({});
  EXPECT_EQ(r.seo.count, 6);
  EXPECT_EQ(r.seo.sampleDetails.size(), 5u);  // at most five examples
  EXPECT_EQ(r.seo.sampleDetails[0], (HealthCheckSample{"pageTitleMissing", "首页"}));
  EXPECT_TRUE(r.seo.homeIssue);
}

// The page /twin repeats the home page's title and description. With the check off that gives 0;
// the second crawl, with default settings over the same fixtures, gives 2, one for the title and
// one for the description.
TEST_F(SiteCrawlTest, DuplicateChecksCanBeOff) {
  serveHome("<h1>Home</h1><a href=\"/twin\">twin</a>");
  h_.http().setFixture(kSite + "/twin", HttpFixture::text(page("The test blog home page", kHomeDescription)));
  PathScoutConfig config;
  config.checkDuplicateMeta = false;
  EXPECT_EQ(crawl({}, config).seo.count, 0);
  EXPECT_EQ(crawl({}).seo.count, 2);
}

// The line break in the value would end the header and begin another one. The refusal comes while
// the page is being fetched, so it ends as a failed sample and not as an exception from the crawl.
TEST_F(SiteCrawlTest, AUserAgentWithControlCharactersIsRefused) {
  serveHome("<h1>Home</h1>");
  PathScoutConfig config;
  config.userAgent = "Bot/1\r\nX-Injected: yes";
  PageCrawlResult r = crawl({}, config);
  EXPECT_EQ(r.crawledPageCount, 0);
  EXPECT_EQ(r.failed.samples, (std::vector<std::string>{kSite + " / The User-Agent setting holds control characters"}));
  EXPECT_TRUE(h_.http().records().empty());  // nothing reached the host
}

// The scripted silence leaves the request without an answer, so the wait must end by itself; the
// short limit keeps the test quick.
TEST_F(SiteCrawlTest, APageWithoutAnswerFailsAfterItsTimeOut) {
  h_.host().script("HTTP_METHOD", testhost::Answer::silence(), 1);
  PathScoutConfig config;
  config.timeoutSeconds = 3;
  PageCrawlResult r = crawl({}, config);
  EXPECT_EQ(r.failed.samples, (std::vector<std::string>{kSite + " / Response is null"}));
}

// Three crawls share one WebsiteSettings while its surroundings change: no database settings, a
// working database, then a dropped table. The outcome follows each change, so neither the early
// failure nor the address found later sticks.
TEST(SiteAddress, FromTheBlogsHostSettingWhenTheHostKnowsNone) {
  nivra::testutil::ScopedTempDir dir;
  ScoutHost h;
  // An empty PublicInfo leaves the host without a home address, so the crawl has to turn to the
  // blog's own settings.
  h.host().services().setPublicInfo(PublicInfo{});
  PathScoutDatabase database;
  WebsiteSettings website(database, h.session());
  // No database settings at all: that failure ends the crawl.
  EXPECT_THROW(crawlSitePages(h.session(), website, {}, {}), StateError);

  testing::BlogDatabase db(dao::testing::EngineId::SQLITE, dir.path());
  // The stored value has blanks around it and no scheme, yet the crawl must arrive at the fixture
  // under kSite.
  db.setWebsite("host", " blog.test ");
  db.writeDbProperties(h.host());
  h.http().setFixture(kSite, HttpFixture::text(page("The test blog home page", kHomeDescription)));
  PageCrawlResult r = crawlSitePages(h.session(), website, {}, {});
  EXPECT_EQ(r.crawledPageCount, 1);

  // A database error is absorbed: no site address.
  db.execute("DROP TABLE website");
  r = crawlSitePages(h.session(), website, {}, {});
  EXPECT_EQ(r.failed.count, 1);
  EXPECT_EQ(r.failed.samples, (std::vector<std::string>{"未获取到站点主页地址"}));
  EXPECT_EQ(r.seo.count, 0);
  // Nothing was checked, so the finding count stays 0, but a home page that cannot be located
  // still counts as a home issue.
  EXPECT_TRUE(r.seo.homeIssue);
  EXPECT_EQ(r.crawledPageCount, 0);
}

}  // namespace
}  // namespace nivra::pathscout
