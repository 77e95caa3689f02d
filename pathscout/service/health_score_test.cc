/*
 * Checks the scoring rules and the issue texts as pure functions, without a host or session. The
 * score cases are a table, the status cases move one result through the bands, and the suggestion
 * cases run one issue per known key through the mapping. The last test covers the catalogue that
 * supplies the titles, details and sample texts of those issues.
 */
#include "pathscout/service/health_score.h"

#include <gtest/gtest.h>

#include "pathscout/service/issue_catalogue.h"

namespace nivra::pathscout {
namespace {

// Builds an issue of which only the key, severity and route matter to the rules under test; the
// count of 1 and the impact are fillers.
HealthCheckIssue withKey(const std::string& key, const std::string& severity = "warning",
                         std::optional<std::string> route = std::nullopt) {
  return issue(key, severity, "search", 1, {}, {}, std::move(route));
}

// Each row sets one input, so a wrong weight or cap shows up under its own name. The last row sets
// them all.
TEST(BuildScore, PenaltiesAreCappedAndTheScoreNeverGoesBelowZero) {
  struct Case {
    const char* name;
    ScoreInputs in;
    int32_t score;
  };
  // The counts are chosen around the caps: 7 broken resources stop at 30 through the product of
  // 35, while 100 stop there through the count alone. Four distribution warnings would cost 12 and
  // are held at 10. The last row fills ScoreInputs by position, so it depends on the order of its
  // fields.
  const Case cases[] = {
      {"clean", {}, 100},
      {"7 broken resources", {.brokenLinks = 7}, 70},
      {"broken resources capped", {.brokenLinks = 100}, 70},
      {"seo 3 each", {.seo = 2}, 94},
      {"article addresses capped at 15", {.articleRoutes = 4}, 85},
      {"static site 6 each, cap 12", {.staticSiteConfig = 5}, 88},
      {"public output 2 each, cap 8", {.publicOutputAndRobots = 3}, 94},
      {"distribution 3 each, cap 10", {.distributionWarnings = 4}, 90},
      {"crawl failed", {.crawlFailed = true}, 88},
      {"database maintenance", {.databaseNeedsMaintenance = true}, 90},
      {"directory failed", {.directoryFailed = true}, 80},
      {"everything", {100, 100, 100, 100, 100, 100, true, true, true}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(buildScore(c.in), c.score) << c.name;
}

// One result is changed step by step, so each expectation depends on the score and issues set just
// before it.
TEST(Status, SeverityErrorAndScoreBands) {
  HealthCheckResult r;
  r.score = 100;
  EXPECT_EQ(status(r), "normal");  // absent issues count as none
  r.issues = std::vector<HealthCheckIssue>{};
  EXPECT_EQ(status(r), "normal");
  // The score of 90 lies above both limits; the single info issue alone causes the warning.
  r.score = 90;
  r.issues = std::vector<HealthCheckIssue>{withKey("robotsPolicy", "info")};
  EXPECT_EQ(status(r), "warning");
  // 84 and 59 are the highest scores of the warning and error bands, tested with an empty issue
  // list so that only the score decides.
  r.score = 84;
  r.issues = std::vector<HealthCheckIssue>{};
  EXPECT_EQ(status(r), "warning");
  r.score = 59;
  EXPECT_EQ(status(r), "error");
  // 80 alone would be a warning, so the error must come from the severity.
  r.score = 80;
  r.issues = std::vector<HealthCheckIssue>{withKey("directoryWritable", "error")};
  EXPECT_EQ(status(r), "error");
}

// The input holds 13 issues and the result 12 suggestions: the unknown key drops out, and equal
// suggestions are not merged.
TEST(Suggestions, OnePerIssueByKeyOrHealthy) {
  EXPECT_EQ(suggestions({}), (std::vector<HealthCheckSuggestion>{{"healthy", std::nullopt}}));
  std::vector<HealthCheckIssue> issues = {
      withKey("brokenLinks"),
      withKey("seoMissing", "warning", "/website"),
      withKey("pageCrawlUnavailable"),
      withKey("pageCrawlFailed"),
      withKey("articleRoute"),
      withKey("staticSiteConfig"),
      withKey("robotsPolicy"),
      withKey("publicOutput"),
      withKey("standardDistributionScheduleMissing"),
      withKey("standardDistributionRecentRunMissing"),
      withKey("databaseFragment"),
      withKey("directoryWritable"),
      withKey("somethingElse"),
  };
  // Order and duplicates count in this comparison. The seoMissing entry shows the route of its
  // issue, "/website", in place of the "/article" from the table.
  std::vector<HealthCheckSuggestion> expected = {
      {"repairBrokenLinks", "/article"},
      {"completeSeo", "/website"},
      {"reviewSiteHost", "/website/blog"},
      {"reviewSiteHost", "/website/blog"},
      {"repairArticleRoute", "/article"},
      {"reviewStaticSiteConfig", "/website/blog"},
      {"reviewRobotsPolicy", "/website/other"},
      {"reviewPublicOutputPlugins", "/plugin"},
      {"reviewStandardDistributionPlugins", "/plugin"},
      {"reviewStandardDistributionPlugins", "/plugin"},
      {"databaseOptimize", std::nullopt},
      {"repairDirectoryWritable", "/system"},
  };
  EXPECT_EQ(suggestions(issues), expected);
  // A blank route does not replace the one from the table.
  EXPECT_EQ(suggestions({withKey("seoMissing", "warning", " ")}).front().actionRoute, "/article");
  // An issue with an unknown key alone leaves the list empty, which yields "healthy".
  EXPECT_EQ(suggestions({withKey("somethingElse")}).front().key, "healthy");
}

// An unknown key is returned unchanged as its own text, so a new sample key still shows something
// readable.
TEST(IssueCatalogue, SampleTextsAndDescriptions) {
  EXPECT_EQ(sampleText("pageTitleMissing"), "页面 title 缺失");
  EXPECT_EQ(sampleText("standardDistributionScheduleInactive"), "标准分发插件调度停用");
  EXPECT_EQ(sampleText("madeUp"), "madeUp");

  HealthCheckIssue details = issue("seoMissing", "warning", "search", 1, {}, {{"pageTitleMissing", "http://b/x"}},
                                   "/article");
  EXPECT_EQ(details.title, "页面 SEO 基础信号异常");
  // A sample with a target reads target, slash, text; with a blank target, as below, only the text
  // remains.
  EXPECT_EQ(firstSample(details), "http://b/x / 页面 title 缺失");
  details.sampleDetails = {{"pageTitleMissing", " "}};
  EXPECT_EQ(firstSample(details), "页面 title 缺失");
  // The description is the detail followed by the first sample as an example. Without samples, as
  // for databaseFragment below, it is the detail alone.
  EXPECT_EQ(issueDescription(details), *details.detail + " 示例：页面 title 缺失");

  HealthCheckIssue none = issue("databaseFragment", "info", "performance", 1, {}, {}, std::nullopt);
  EXPECT_EQ(firstSample(none), "");
  EXPECT_EQ(issueDescription(none), "当前数据库存在可回收空间或统计信息维护需求。");
  // Unlike status for a whole result, a single info issue counts as normal here.
  EXPECT_EQ(issueStatus(none), "normal");
  none.severity = "warning";
  EXPECT_EQ(issueStatus(none), "warning");
  none.severity = "error";
  EXPECT_EQ(issueStatus(none), "error");
  // Both crawl keys must share one detail text, although check picks them for different
  // situations.
  EXPECT_EQ(issue("pageCrawlFailed", "info", "search", 1, {"x"}, {}, "/website/blog").detail,
            issue("pageCrawlUnavailable", "warning", "search", 1, {"x"}, {}, "/website/blog").detail);
}

}  // namespace
}  // namespace nivra::pathscout
