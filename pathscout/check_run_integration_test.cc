// A whole check by the real pathscout program through the stand-in host: the small
// fixture site crawled through the host's fetches, a blog database on each engine,
// the schedules of the distribution plug-ins, and the stored result and history.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "pathscout/testing/blog_database.h"
#include "session/base/io_util.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"

namespace nivra::pathscout {
namespace {

namespace fs = std::filesystem;
using dao::testing::EngineId;
using testhost::Answer;
using testhost::HttpFixture;
using testhost::RecordedPacket;
using testhost::TestHost;
using testing::ArticleRow;
using testing::BlogDatabase;

// Upper limit for one answer, which has to cover a whole crawl.
constexpr std::chrono::seconds kWait{60};
constexpr const char* kSite = "http://blog.test";

// Keeps the order of the list, so tests can check positions as well as presence.
json::Json keysOf(const json::Json& list) {
  json::Json out = json::Json::array();
  for (const auto& e : list) out.push_back(e["key"]);
  return out;
}

// Runs each test against a real program and one database engine. SetUp() prepares the database,
// the host's answers and the site, then launches the program; a test adjusts the host where it
// needs to and triggers the check with run(). Results are read back from the host's settings
// through stored().
class CheckRunTest : public ::testing::TestWithParam<EngineId> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<BlogDatabase>(GetParam(), dir_.path());
    // Settled before any setting or article is written, since the rest of the setup needs the
    // engine.
    if (!db_->skipReason().empty()) NIVRA_SKIP_OR_FAIL(db_->skipReason());
    db_->writeDbProperties(host_);
    db_->setWebsite("title", "Fixture blog");
    db_->setWebsite("description", "The fixture blog");
    db_->setWebsite("keywords", "fixture");
    // Each article has a part in the expected counts: the first one's image is the broken link,
    // and the empty alias of the third is the route issue. The second has nothing wrong in its
    // row.
    db_->addArticles({{.logId = 1, .title = "First", .alias = "posts/first",
                       .content = "<p><img src=\"/attached/missing.png\"></p>"},
                      {.logId = 2, .title = "Second", .alias = "posts/second"},
                      {.logId = 3, .title = "No alias", .alias = ""}});
    std::string root = dir_.path() + "/blog";
    // The directory stays empty, so "/attached/missing.png" has no file behind it.
    fs::create_directories(root);
    BlogRunTime runTime;
    runTime.path = root;
    host_.services().setBlogRunTime(runTime);
    PublicInfo info;
    info.title = "Fixture blog";
    info.homeUrl = std::string(kSite) + "/";
    host_.services().setPublicInfo(info);
    host_.services().http().setForwarding(false);
    serveFixtureSite();
    // Launched last, so the program finds the database properties, the host's answers and the site
    // in place. Tests may still change schedules, pages and stored settings afterwards, because
    // the check starts only with run().
    testhost::launchProgram(host_, PATHSCOUT_PROGRAM, "pathscout-run", plugin_);
  }

  // Each entry of routes.json names a URL, a file next to it and, if needed, a status. Without a
  // status the page answers 200.
  void serveFixtureSite() {
    const std::string dir = PATHSCOUT_FIXTURES "/site";
    json::Json routes = json::parse(IOUtil::readFile(dir + "/routes.json"));
    for (const json::Json& route : routes["routes"]) {
      host_.services().http().setFixture(
          route["url"].get<std::string>(),
          HttpFixture::text(IOUtil::readFile(dir + "/" + route["file"].get<std::string>()), route.value("status", 200)));
    }
  }

  // An empty lastRunAt stands for a schedule that has never run. That is a finding of its own,
  // separate from a disabled one.
  void setSchedule(const std::string& key, bool enabled, const std::optional<std::string>& lastRunAt) {
    SchedulerQueryResult r;
    r.success = true;
    r.capabilityKey = key;
    r.enabled = enabled;
    r.lastRunAt = lastRunAt;
    host_.services().setSchedule(key, r);
  }

  json::Json run() {
    std::optional<RecordedPacket> answer = host_.get("/surfaceAction", kWait, {{"actionRef", "pathScout:run"}});
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    // The null returned below then makes the caller's own check of "success" fail.
    EXPECT_TRUE(answer) << "the check got no answer";
    if (!answer) return nullptr;
    return answer->json();
  }

  // The program stores its values as JSON text inside a string setting, hence the second parse. A
  // setting that is absent or not a string gives null, which tests use to show that nothing was
  // written.
  json::Json stored(const std::string& key) {
    auto value = host_.services().setting(host_.pluginKey(), key);
    if (!value || !value->is_string()) return nullptr;
    return json::parse(value->get<std::string>());
  }

  // Gives null when no issue has the key, so a test can check for absence too.
  static json::Json issueOf(const json::Json& result, const std::string& key) {
    for (const auto& i : result["issues"]) {
      if (i["key"] == key) return i;
    }
    return nullptr;
  }

  // Members are destroyed from the last to the first: the host goes before the database, and the
  // directory that holds the files goes after both.
  nivra::testutil::ScopedTempDir dir_;
  std::unique_ptr<BlogDatabase> db_;
  TestHost host_;
  json::Json plugin_;
};

TEST_P(CheckRunTest, AFullRunOverTheFixtureSite) {
  // The feed's schedule is enabled and has run, so it adds no finding. The sitemap's fails on both
  // points, which makes up the two distribution issues expected below.
  setSchedule("rss.refreshFeed", true, "2026-01-01T00:00:00Z");
  setSchedule("sitemap.refreshSitemap", false, std::nullopt);
  json::Json answer = run();
  ASSERT_EQ(answer["success"], true) << answer;
  EXPECT_EQ(answer["data"]["message"], "检查完成");
  json::Json result = stored("pathScoutLastResult");
  ASSERT_TRUE(result.is_object());
  // The page shown after the check must carry the same result that was stored.
  EXPECT_EQ(answer["data"]["surface"]["result"], result);

  // The article without an alias counts here as well, although its route is reported as an issue.
  EXPECT_EQ(result["articleCount"], 3);
  EXPECT_EQ(result["publishedArticleCount"], 3);
  EXPECT_GE(result["crawledPageCount"].get<int>(), 5);
  EXPECT_EQ(result["crawlFailedPageCount"], 1);  // the page that is gone
  EXPECT_EQ(result["brokenLinkCount"], 1);
  EXPECT_GE(result["seoIssueCount"].get<int>(), 1);
  EXPECT_EQ(result["routeIssueCount"], 1);
  EXPECT_EQ(result["standardDistributionIssueCount"], 2);  // Sitemap switched off and never run
  json::Json keys = keysOf(result["issues"]);
  // Stops here if the list is too short, as the fixed positions are read next. The first four keys
  // and the last are pinned; what lies between them is checked by key only.
  ASSERT_GE(keys.size(), 5u) << keys;
  EXPECT_EQ(keys[0], "brokenLinks");
  EXPECT_EQ(keys[1], "seoMissing");
  EXPECT_EQ(keys[2], "pageCrawlFailed");
  EXPECT_EQ(keys[3], "articleRoute");
  EXPECT_EQ(issueOf(result, "pageCrawlFailed")["severity"], "info");
  EXPECT_EQ(issueOf(result, "brokenLinks")["samples"], (json::Json{"/attached/missing.png"}));
  EXPECT_EQ(issueOf(result, "standardDistributionScheduleInactive")["samples"],
            (json::Json{"Sitemap：sitemap.refreshSitemap 已停用"}));
  EXPECT_EQ(issueOf(result, "standardDistributionRecentRunMissing")["samples"],
            (json::Json{"Sitemap：sitemap.refreshSitemap 暂无最近运行记录"}));
  EXPECT_EQ(keys.back(), "standardDistributionRecentRunMissing");
  EXPECT_EQ(keysOf(result["suggestions"])[0], "repairBrokenLinks");
  // Every issue comes with one suggestion, so the two lists have equal length.
  EXPECT_EQ(result["suggestions"].size(), result["issues"].size());
  EXPECT_TRUE(result["databaseEngine"].is_string());
  EXPECT_LT(result["score"].get<int>(), 100);

  json::Json records = stored("pathScoutRecords");
  // The history started empty, so this run's entry is the only one. It repeats the time and score
  // of the result but holds just the number of issues.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["checkedAt"], result["checkedAt"]);
  EXPECT_EQ(records[0]["score"], result["score"]);
  EXPECT_EQ(records[0]["issueCount"], result["issues"].size());
  // The last result is written before the history, each in its own write.
  std::vector<RecordedPacket> writes = host_.received("SET_WEBSITE");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_TRUE(writes[0].json().contains("pathScoutLastResult"));
  EXPECT_TRUE(writes[1].json().contains("pathScoutRecords"));
}

TEST_P(CheckRunTest, AHomePageThatFailsGivesTheUnavailableCrawl) {
  // Both spellings of the home address fail, with and without the final slash, so it does not
  // matter which one the crawl requests.
  host_.services().http().setFixture(kSite, HttpFixture::text("down", 503));
  host_.services().http().setFixture(std::string(kSite) + "/", HttpFixture::text("down", 503));
  // The article pages have to fail as well: a single one that loaded would count as crawled, and
  // the count below would not be 0.
  for (const char* path : {"/posts/first", "/posts/second"}) {
    host_.services().http().setFixture(std::string(kSite) + path, HttpFixture::text("down", 503));
  }
  json::Json answer = run();
  ASSERT_EQ(answer["success"], true) << answer;
  json::Json result = stored("pathScoutLastResult");
  EXPECT_EQ(result["crawledPageCount"], 0);
  json::Json crawl = issueOf(result, "pageCrawlUnavailable");
  ASSERT_TRUE(crawl.is_object()) << result["issues"];
  EXPECT_EQ(crawl["severity"], "warning");
  EXPECT_EQ(crawl["title"], "公开页面无法抓取");
  // The warning about the whole crawl replaces the "info" finding for single pages; the two must
  // not appear together.
  EXPECT_TRUE(issueOf(result, "pageCrawlFailed").is_null());
}

TEST_P(CheckRunTest, HistoryKeepsTheTenNewestWithTheNewEntryFirst) {
  json::Json old = json::Json::array();
  // Stored newest first by position, whatever the times say: entry 0 has 1000 and entry 24 has
  // 1024. The new entry goes in front and the list of 26 is cut to 10, which leaves the old
  // entries 1000 to 1008.
  for (int i = 0; i < 25; ++i) old.push_back({{"checkedAt", 1000 + i}, {"score", i}});
  host_.services().setSetting(host_.pluginKey(), "pathScoutRecords", json::writePlain(old));
  ASSERT_EQ(run()["success"], true);
  json::Json records = stored("pathScoutRecords");
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[0]["checkedAt"], stored("pathScoutLastResult")["checkedAt"]);
  EXPECT_EQ(records[1]["checkedAt"], 1000);
  EXPECT_EQ(records[9]["checkedAt"], 1008);
}

TEST_P(CheckRunTest, AHistoryReadThatFailsStoresNothing) {
  json::Json old = json::Json::array({{{"checkedAt", 7}, {"score", 70}}});
  host_.services().setSetting(host_.pluginKey(), "pathScoutRecords", json::writePlain(old));
  // The condition limits the error to the read of the history, so other settings can still be
  // read.
  host_.script(testhost::ScriptRule{"GET_WEBSITE",
                                    [](const json::Json& body) { return body.value("key", "") == "pathScoutRecords"; },
                                    Answer::error(), 1});
  json::Json answer = run();
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["message"], "检查失败: 未能读取检查历史，本次检查未保存: 主站拒绝读取设置");
  EXPECT_EQ(stored("pathScoutRecords"), old);
  // The last result is missing too, so the history must be read before either value is written.
  // Writing the result first would leave it stored without a history entry.
  EXPECT_EQ(stored("pathScoutLastResult"), nullptr);
}

// Each check reads the history, adds an entry and writes it back. If two checks overlapped in
// those steps, the later write would drop the other's entry and leave one instead of two.
TEST_P(CheckRunTest, TwoChecksAtOnceKeepBothHistoryEntries) {
  // Each variable is written by one thread and read only after the joins, so no lock is needed.
  std::optional<RecordedPacket> first, second;
  std::thread a([&] { first = host_.get("/surfaceAction", kWait, {{"actionRef", "pathScout:run"}}); });
  std::thread b([&] { second = host_.get("/surfaceAction", kWait, {{"actionRef", "pathScout:run"}}); });
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->json()["success"], true);
  EXPECT_EQ(second->json()["success"], true);
  EXPECT_EQ(stored("pathScoutRecords").size(), 2u);
}

TEST_P(CheckRunTest, MaintenanceRunsAndRefreshesTheResult) {
  json::Json answer =
      host_.get("/surfaceAction", kWait, {{"actionRef", "pathScout:optimize"}}).value_or(RecordedPacket{}).json();
  ASSERT_EQ(answer["success"], true) << answer;
  EXPECT_EQ(answer["data"]["message"], "数据库维护已执行，检查结果已刷新");
  EXPECT_EQ(stored("pathScoutLastResult")["canOptimizeDatabase"], true);
  // Maintenance includes a full check, so it adds a history entry just as a plain run does.
  EXPECT_EQ(stored("pathScoutRecords").size(), 1u);
}

// Every test above runs once per engine, and the expected results are the same for both.
INSTANTIATE_TEST_SUITE_P(Engines, CheckRunTest, ::testing::Values(EngineId::SQLITE, EngineId::MARIADB),
                         dao::testing::EngineLabel{});

}  // namespace
}  // namespace nivra::pathscout
