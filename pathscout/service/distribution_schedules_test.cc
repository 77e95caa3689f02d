// The schedule questions of one check against the stand-in host over real TCP.
#include "pathscout/service/distribution_schedules.h"

#include <gtest/gtest.h>

#include "pathscout/testing/scout_host.h"

namespace nivra::pathscout {
namespace {

using testhost::Answer;
using Strings = std::vector<std::string>;

// Gives each test its own host and session, and a short way to set a schedule and run the
// inspection.
class DistributionSchedulesTest : public ::testing::Test {
 protected:
  // Sets success to true, so a schedule stored here is never the missing case. That case is
  // reached by not calling this for a key.
  void setSchedule(const std::string& key, std::optional<bool> enabled, std::optional<std::string> lastRunAt) {
    SchedulerQueryResult r;
    r.success = true;
    r.enabled = enabled;
    r.lastRunAt = std::move(lastRunAt);
    h_.host().services().setSchedule(key, r);
  }
  // The wait is 300 ms instead of the default 5 s, so the test with a silent scheduler stays
  // quick.
  StandardDistributionPluginHealthResult inspect() {
    return inspectStandardDistributionPlugins(h_.session(), std::chrono::milliseconds(300));
  }

  // GoogleTest builds a new fixture for each test, so schedules and scripted answers do not carry
  // over.
  testing::ScoutHost h_;
};

// Both schedules are enabled and have a last run, so all four lists stay empty and no group is
// built.
TEST_F(DistributionSchedulesTest, ActiveSchedulesGiveNoFinding) {
  setSchedule("rss.refreshFeed", true, "2026-01-01 00:00");
  setSchedule("sitemap.refreshSitemap", true, "2026-01-01 00:00");
  StandardDistributionPluginHealthResult r = inspect();
  EXPECT_EQ(r.warningCount(), 0);
  std::vector<HealthCheckIssue> issues;
  appendStandardDistributionPluginHealth(issues, r);
  EXPECT_TRUE(issues.empty());
}

// Covers three lists with two plug-ins. The Sitemap schedule has no enabled flag and a blank last
// run, so it lands in two lists at once; with the missing RSS schedule that makes 1 + 1 + 1 = 3
// warnings.
TEST_F(DistributionSchedulesTest, MissingInactiveAndNeverRun) {
  // Nothing set for RSS: the host answers success false.
  setSchedule("sitemap.refreshSitemap", std::nullopt, " ");
  StandardDistributionPluginHealthResult r = inspect();
  EXPECT_EQ(r.scheduleMissing, (Strings{"RSS：rss.refreshFeed 未创建调度"}));
  EXPECT_EQ(r.scheduleInactive, (Strings{"Sitemap：sitemap.refreshSitemap 已停用"}));
  EXPECT_EQ(r.recentRunMissing, (Strings{"Sitemap：sitemap.refreshSitemap 暂无最近运行记录"}));
  EXPECT_TRUE(r.runtimeUnavailable.empty());
  EXPECT_EQ(r.warningCount(), 3);

  std::vector<HealthCheckIssue> issues;
  appendStandardDistributionPluginHealth(issues, r);
  // Three groups and not four, since no question failed. The indexes below also pin the order
  // missing, inactive, never run.
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].key, "standardDistributionScheduleMissing");
  EXPECT_EQ(issues[0].severity, "warning");
  EXPECT_EQ(issues[0].count, 1);
  EXPECT_EQ(issues[0].actionRoute, "/plugin");
  EXPECT_EQ(issues[1].key, "standardDistributionScheduleInactive");
  EXPECT_EQ(issues[1].title, "标准分发插件调度已停用");
  EXPECT_EQ(issues[2].key, "standardDistributionRecentRunMissing");
  EXPECT_EQ(issues[2].severity, "info");
}

// Two different failures, no answer and an error answer, must end in the same list. The second one
// also proves that the RSS timeout does not stop the Sitemap question.
TEST_F(DistributionSchedulesTest, SilentOrRefusingSchedulerIsAFailedQuestion) {
  h_.host().script("SCHEDULER_QUERY", Answer::silence(), 1);
  h_.host().script("SCHEDULER_QUERY", Answer::error(json::Json{{"success", false}}), 1);
  StandardDistributionPluginHealthResult r = inspect();
  ASSERT_EQ(r.runtimeUnavailable.size(), 2u);
  // rfind with position 0 tests for a prefix. The failure kind after the label is left open on
  // purpose of the comparison, so a renamed kind does not break the test.
  EXPECT_EQ(r.runtimeUnavailable[0].rfind("RSS：", 0), 0u);
  EXPECT_EQ(r.runtimeUnavailable[1].rfind("Sitemap：", 0), 0u);
  // An error answer is not taken for a missing schedule.
  EXPECT_TRUE(r.scheduleMissing.empty());
  // Failed questions leave the warning count at 0, and with it the score, although an issue group
  // is shown.
  EXPECT_EQ(r.warningCount(), 0);
  std::vector<HealthCheckIssue> issues;
  appendStandardDistributionPluginHealth(issues, r);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].key, "standardDistributionRuntimeUnavailable");
  EXPECT_EQ(issues[0].severity, "info");
  // Both failures share one group, so its count is 2.
  EXPECT_EQ(issues[0].count, 2);
}

// The body is valid JSON but an array, so it cannot be read as a schedule record. It must count as
// a failed question and not as a missing schedule.
TEST_F(DistributionSchedulesTest, AnAnswerThatIsNoScheduleIsAFailedQuestion) {
  h_.host().script("SCHEDULER_QUERY", Answer::json(json::Json::array({1, 2})), 1);
  // Any text that is not blank passes as a last run; the value is not parsed as a date.
  setSchedule("sitemap.refreshSitemap", true, "x");
  StandardDistributionPluginHealthResult r = inspect();
  ASSERT_EQ(r.runtimeUnavailable.size(), 1u);
  EXPECT_EQ(r.runtimeUnavailable[0].rfind("RSS：", 0), 0u);
  EXPECT_EQ(r.warningCount(), 0);
}

}  // namespace
}  // namespace nivra::pathscout
