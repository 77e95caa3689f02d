// The refresh schedules of the blog's RSS and sitemap plug-ins, asked of the host's
// scheduler one after the other, each with its own wait (5 s). Samples read
// "<label>：<capabilityKey> 未创建调度" (no schedule: no result, or success false),
// "... 已停用" (enabled absent or false), "... 暂无最近运行记录" (blank lastRunAt), and
// "<label>：<failure kind>" when the question failed: the session could not send,
// no answer came in time, the scheduler answered with an error status, or the body
// is not a schedule answer. A failed question never lowers the score.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pathscout/service/health_records.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

struct StandardDistributionPluginSpec {
  std::string label;
  std::string capabilityKey;
};

struct StandardDistributionPluginHealthResult {
  std::vector<std::string> runtimeUnavailable;
  std::vector<std::string> scheduleMissing;
  std::vector<std::string> scheduleInactive;
  std::vector<std::string> recentRunMissing;

  // Missing, inactive and never-run schedules; failed questions do not count.
  int64_t warningCount() const {
    return static_cast<int64_t>(scheduleMissing.size() + scheduleInactive.size() + recentRunMissing.size());
  }
};

// RSS ("rss.refreshFeed") then Sitemap ("sitemap.refreshSitemap").
const std::vector<StandardDistributionPluginSpec>& standardDistributionPlugins();

inline constexpr std::chrono::milliseconds kScheduleWait{5000};

StandardDistributionPluginHealthResult inspectStandardDistributionPlugins(
    IOSession& session, std::chrono::milliseconds wait = kScheduleWait);
void inspectStandardDistributionSchedule(IOSession& session, StandardDistributionPluginHealthResult& health,
                                         const StandardDistributionPluginSpec& spec,
                                         std::chrono::milliseconds wait = kScheduleWait);
// The four groups (failed question, missing, inactive, never run), each only when it
// has samples.
void appendStandardDistributionPluginHealth(std::vector<HealthCheckIssue>& issues,
                                            const StandardDistributionPluginHealthResult& health);

}  // namespace nivra::pathscout
