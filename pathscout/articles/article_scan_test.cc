// The article scan over real blog databases on every engine, and over the web-API
// runner against the test HTTPS server.
#include "pathscout/articles/article_scan.h"

#include <gtest/gtest.h>

#include <fstream>

#include "dataaccess/testing/https_test_server.h"
#include "pathscout/database/path_scout_database.h"
#include "pathscout/testing/blog_database.h"
#include "pathscout/testing/scout_host.h"
#include "session/base/errors.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"

namespace nivra::pathscout {
namespace {

namespace fs = std::filesystem;
using dao::testing::EngineId;
using testing::ArticleRow;
using testing::BlogDatabase;
using testing::ScoutHost;

// The other fields keep the ArticleRow defaults, which yield no finding: the tests rely on a row
// being clean until they change it.
ArticleRow article(int64_t id, const std::string& title, const std::string& alias) {
  ArticleRow r;
  r.logId = id;
  r.title = title;
  r.alias = alias;
  return r;
}

class ArticleScanTest : public ::testing::TestWithParam<EngineId> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<BlogDatabase>(GetParam(), dir_.path());
    if (!db_->skipReason().empty()) NIVRA_SKIP_OR_FAIL(db_->skipReason());
    db_->writeDbProperties(h_.host());
    // here.png is the sole file below the static root, so the other /attached links used in these
    // tests have to be reported missing.
    std::string root = dir_.path() + "/blog";
    fs::create_directories(root + "/attached");
    std::ofstream(root + "/attached/here.png") << "png";
    BlogRunTime runTime;
    runTime.path = root;
    h_.host().services().setBlogRunTime(runTime);
  }

  // StaticFiles is new for each call and scanArticleHealth makes its own LocalAssets, so no
  // remembered link answer passes from one scan to the next. The database object is shared.
  ArticleHealthScanResult scan(int maxPages) {
    PathScoutConfig config;
    config.maxPages = maxPages;
    StaticFiles files(h_.session());
    return scanArticleHealth(database_, h_.session(), files, config);
  }

  // Declared first and so destroyed last: the host and the database, which is built in this
  // directory, are gone before it.
  nivra::testutil::ScopedTempDir dir_;
  ScoutHost h_;
  std::unique_ptr<BlogDatabase> db_;
  PathScoutDatabase database_;
};

// Each TEST_P below runs once per engine, with the engine's label in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ArticleScanTest,
                         ::testing::Values(EngineId::SQLITE, EngineId::MARIADB, EngineId::POSTGRESQL),
                         dao::testing::EngineLabel{});

// One blog carries all kinds of findings at once, so the totals also show that the rules do not
// disturb each other.
TEST_P(ArticleScanTest, FindingsOfABlog) {
  db_->setWebsite("title", "My blog");
  db_->setWebsite("description", "  ");
  db_->setWebsite("generator_html_status", "1");
  const std::string gone = "<p><img src=\"/attached/here.png\"><img src=\"/attached/gone-1.png\"></p>";
  std::vector<ArticleRow> rows;
  // The reference holds until the next add, since push_back may move the rows. Each article is
  // therefore finished before the following one is added.
  auto add = [&](int64_t id, const char* title, const char* alias) -> ArticleRow& {
    rows.push_back(article(id, title, alias));
    return rows.back();
  };
  add(1, "Hello", "hello").content = gone;
  add(2, "", "2").digest = "";  // its own id: no collision
  add(3, "Numeric", "007");
  // A private article counts for its missing alias and its broken link, but its empty digest and
  // keywords must not appear among the SEO findings.
  ArticleRow& secret = add(4, "Private", "");
  secret.content = "<img src=/attached/gone-4.png>";
  secret.digest = "";
  secret.keywords = "";
  secret.privacy = true;
  add(5, "Dup A", "dup");
  add(6, "Dup B", "dup");
  add(7, "Dup C", "dup");
  // Would add an address finding and a broken link if the query let recycled rows through; its
  // absence explains 9 articles out of 10 rows.
  ArticleRow& binned = add(8, "Binned", "");
  binned.content = "<img src=/attached/gone-8.png>";
  binned.rubbish = true;
  ArticleRow& md = add(9, "Md", "md");
  md.content = "<p>x</p>";
  // Differs from the content, so the markdown is searched as well.
  md.markdown = "![x](/attached/gone-9.png)";
  // The spaces and the query have to be stripped before the lookup, which leaves
  // "/attached/thumb-9.png".
  md.thumbnail = " /attached/thumb-9.png?w=1 ";
  ArticleRow& same = add(10, "Same", "same");
  // The HTML reader takes the markdown image for plain text and finds the img element alone, so
  // this article adds one broken link.
  same.content = same.markdown = "![y](/attached/gone-10.png) <img src=/attached/gone-10.png>";
  // No value at all, unlike the empty text of the private article, and still a finding.
  same.keywords.reset();
  db_->addArticles(rows);
  ArticleHealthScanResult r = scan(4);
  EXPECT_EQ(r.articleCount, 9);
  EXPECT_EQ(r.publishedArticleCount, 8);

  // One for "007", one for the private article without alias, and three for the articles sharing
  // "dup". The duplicate sample comes last because finish adds it.
  EXPECT_EQ(r.articleRoute.count, 5);
  EXPECT_EQ(r.articleRoute.samples, (std::vector<std::string>{"007 / 文章别名与数字 ID 冲突", "Private / 文章别名为空",
                                                              "dup / 文章别名重复"}));

  EXPECT_EQ(r.brokenLinks.count, 5);  // content and markdown that are the same text count once
  EXPECT_EQ(r.brokenLinks.samples, (std::vector<std::string>{"/attached/gone-1.png", "/attached/gone-4.png",
                                                             "/attached/gone-9.png", "/attached/thumb-9.png",
                                                             "/attached/gone-10.png"}));

  // A limit of 4 leaves three places, taken by the first three published articles with an alias;
  // the status "1" adds ".html".
  EXPECT_EQ(r.pageTargets, (std::vector<ArticlePageTarget>{
                               {"Hello", "/hello.html"}, {"2", "/2.html"}, {"Numeric", "/007.html"}}));

  // Two site settings, the blank description and the unset keywords, plus two article findings.
  // The site-level ones alone set homeIssue.
  EXPECT_EQ(r.websiteSeo.count, 4);
  EXPECT_TRUE(r.websiteSeo.homeIssue);
  EXPECT_EQ(r.websiteSeo.sampleDetails, (std::vector<HealthCheckSample>{{"websiteSeoDescriptionMissing", ""},
                                                                        {"websiteSeoKeywordsMissing", ""},
                                                                        {"articleSeoDigestMissing", "2"},
                                                                        {"articleSeoKeywordsMissing", "Same"}}));
}

TEST_P(ArticleScanTest, PagesToCrawlFollowMaxPagesAndTheStaticSetting) {
  db_->setWebsite("title", "T");
  db_->setWebsite("description", "D");
  db_->setWebsite("keywords", "K");
  std::vector<ArticleRow> rows;
  for (int i = 1; i <= 14; ++i) {
    rows.push_back(article(i, "A" + std::to_string(i), "a" + std::to_string(i)));
  }
  // Neither of the first two articles can be crawled: one is private, the other has no alias. They
  // must not use up a place.
  rows[0].privacy = true;
  rows[1].alias = "";
  db_->addArticles(rows);
  // 12 - 1 gives 11 places, filled by A3 to A13, so A14 is left over.
  ArticleHealthScanResult twelve = scan(12);
  ASSERT_EQ(twelve.pageTargets.size(), 11u);
  EXPECT_EQ(twelve.pageTargets.front(), (ArticlePageTarget{"A3", "/a3"}));  // no ".html" without static pages
  EXPECT_EQ(twelve.pageTargets.back(), (ArticlePageTarget{"A13", "/a13"}));
  EXPECT_FALSE(twelve.websiteSeo.homeIssue);
  EXPECT_EQ(twelve.websiteSeo.count, 0);
  // 1 - 1 leaves no place for an article page.
  EXPECT_TRUE(scan(1).pageTargets.empty());
}

TEST_P(ArticleScanTest, AFailingRunTimeRequestEndsTheScan) {
  ArticleRow a = article(1, "A", "a");
  // The link has to look local, or the check would end before StaticFiles is asked and the
  // scripted error would never be met.
  a.content = "<img src=/attached/x.png>";
  db_->addArticle(a);
  h_.host().script("BLOG_RUN_TIME", testhost::Answer::error());
  // The error leaves from inside the row callback, while the result is still being read.
  EXPECT_THROW(scan(12), StateError);
  // The streamed read was left in step: the next query works.
  EXPECT_EQ(database_.queryFirstObj(h_.session(), "select count(*) from log")->asInt64(), 1);
}

TEST(WebApiArticleScan, NumbersAndTextsOfTheSameIntegerAreTheSame) {
  dao::testing::HttpsTestServer server;
  // Set before the first request, so that the client accepts the test server's certificate.
  nivra::testutil::ScopedProperty trust("nivra.dao.webapi.caFile", server.caFile());
  ScoutHost h;
  h.host().services().writeDbProperties(
      {{"jdbcUrl", server.jdbcUrl("/query")}, {"user", "reader"}, {"password", "s3cret"}});
  // Answers are queued in the order of the scan's queries: the site settings first, then the
  // articles.
  server.pushAnswer({200, R"({"success":true,"results":[{"name":"title","value":"T"},)"
                          R"({"name":"description","value":"D"},{"name":"keywords","value":"K"},)"
                          R"({"name":"generator_html_status","value":1}]})"});
  // Integers arrive as 3, "3", 12.0 and 12, and "not private" as 0, false and "0". Twelve has its
  // own id as alias and so must not collide.
  server.pushAnswer({200, R"({"success":true,"results":[)"
                          R"({"logId":3,"title":"Three","alias":"3","digest":"d","keywords":"k","privacy":0},)"
                          R"({"logId":12.0,"title":"Twelve","alias":12,"digest":"d","keywords":"k","privacy":false},)"
                          R"({"logId":"5","title":"Five","alias":3,"digest":"d","keywords":"k","privacy":"0"}]})"});
  PathScoutDatabase database;
  StaticFiles files(h.session());
  ArticleHealthScanResult r = scanArticleHealth(database, h.session(), files, PathScoutConfig{});
  EXPECT_EQ(r.articleCount, 3);
  EXPECT_EQ(r.publishedArticleCount, 3);
  // 3 and "3" are one alias (shared by two articles); only Five's collides with an id.
  EXPECT_EQ(r.articleRoute.count, 3);
  EXPECT_EQ(r.articleRoute.samples,
            (std::vector<std::string>{"3 / 文章别名与数字 ID 冲突", "3 / 文章别名重复"}));
  // Three and Five share an address and both stay: page targets are not made distinct.
  EXPECT_EQ(r.pageTargets, (std::vector<ArticlePageTarget>{{"Three", "/3.html"}, {"Twelve", "/12.html"},
                                                           {"Five", "/3.html"}}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("where rubbish \\u003d ?"), std::string::npos) << requests[1].body;
  // The parameter travels as a JSON boolean, not as quoted text.
  EXPECT_NE(requests[1].body.find("\"params\":[false]"), std::string::npos) << requests[1].body;
}

}  // namespace
}  // namespace nivra::pathscout
