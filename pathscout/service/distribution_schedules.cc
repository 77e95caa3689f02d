/*
 * Asks the host's scheduler about each listed plug-in and sorts the answers into four sample
 * lists, which are later turned into issue groups. One question fills either the failure list, the
 * missing list, or up to both of the inactive and never-run lists. Failures are caught per
 * question, so one plug-in cannot keep the other from being asked. The inspection and the building
 * of issues are separate steps, because the caller also needs warningCount for the score.
 */
#include "pathscout/service/distribution_schedules.h"

#include "pathscout/service/issue_catalogue.h"
#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/records/scheduler_records.h"

namespace nivra::pathscout {
namespace {

// Only the kind of the error is kept, not its message, so the sample stays short. Exceptions
// outside the Error family share one generic name.
std::string kindName(const std::exception& e) {
  if (auto* error = dynamic_cast<const Error*>(&e)) return error->kind();
  return "Exception";
}

// The number of samples becomes the count of the group, so two affected plug-ins give one group
// with count 2. An empty list adds nothing.
void appendIssue(std::vector<HealthCheckIssue>& issues, const std::string& key, const std::string& severity,
                 const std::vector<std::string>& samples, const std::string& title, const std::string& detail) {
  if (samples.empty()) return;
  issues.push_back(issue(key, severity, "search", static_cast<int64_t>(samples.size()), samples, {},
                         std::string("/plugin"), title, detail));
}

}  // namespace

// Built once on the first call and alive until the program ends, so callers may keep the
// reference. The order here is the order of the questions and of the samples.
const std::vector<StandardDistributionPluginSpec>& standardDistributionPlugins() {
  static const std::vector<StandardDistributionPluginSpec> plugins = {
      {"RSS", "rss.refreshFeed"},
      {"Sitemap", "sitemap.refreshSitemap"},
  };
  return plugins;
}

// The waits add up: with two plug-ins and the default of 5000 ms, a silent scheduler holds the
// caller for about 10 s.
StandardDistributionPluginHealthResult inspectStandardDistributionPlugins(IOSession& session,
                                                                          std::chrono::milliseconds wait) {
  StandardDistributionPluginHealthResult health;
  for (const auto& spec : standardDistributionPlugins()) inspectStandardDistributionSchedule(session, health, spec, wait);
  return health;
}

void inspectStandardDistributionSchedule(IOSession& session, StandardDistributionPluginHealthResult& health,
                                         const StandardDistributionPluginSpec& spec, std::chrono::milliseconds wait) {
  const std::string prefix = spec.label + "：";
  try {
    HostCalls host(session);
    int32_t msgId = host.querySchedule(spec.capabilityKey, nullptr);
    auto answer = host.getResponseMsgPacketByMsgId(msgId, wait.count());
    // A null answer means the wait ran out. Throwing here leads to the catch below, which handles
    // it like the other failed questions.
    if (!answer) throw TimeoutError("No answer from the scheduler within " + std::to_string(wait.count()) + " ms");
    // A refused question says nothing about the schedule itself.
    if (answer->status != MsgPacketStatus::RESPONSE_SUCCESS) throw StateError("The scheduler answered an error");
    auto result = json::readRecord<SchedulerQueryResult>(answer->dataView());
    // Returns early because the enabled and lastRunAt fields mean nothing without a schedule;
    // reading on would report the same plug-in as inactive and never run as well.
    if (!result || !result->success) {
      health.scheduleMissing.push_back(prefix + spec.capabilityKey + " 未创建调度");
      return;
    }
    // An absent flag counts as disabled. There is no return here, so a disabled schedule that
    // never ran is reported twice and adds 2 to warningCount.
    if (!result->enabled.value_or(false)) health.scheduleInactive.push_back(prefix + spec.capabilityKey + " 已停用");
    if (!result->lastRunAt || text::trim(*result->lastRunAt).empty()) {
      health.recentRunMissing.push_back(prefix + spec.capabilityKey + " 暂无最近运行记录");
    }
  } catch (const std::exception& e) {
    // Swallowing the exception turns the failure into a finding and lets the loop go on to the
    // next plug-in.
    health.runtimeUnavailable.push_back(prefix + std::string(text::trim(kindName(e))));
  }
}

// The order of these calls is the order in which the groups appear in the result.
void appendStandardDistributionPluginHealth(std::vector<HealthCheckIssue>& issues,
                                            const StandardDistributionPluginHealthResult& health) {
  appendIssue(issues, "standardDistributionRuntimeUnavailable", "info", health.runtimeUnavailable,
              "标准分发插件运行态不可查询",
              "无法确认 RSS 或 Sitemap 的刷新调度状态，通常是运行态接口未就绪或插件未接入调度中心。");
  appendIssue(issues, "standardDistributionScheduleMissing", "warning", health.scheduleMissing,
              "标准分发插件调度缺失",
              "RSS 或 Sitemap 的定时刷新能力没有可查询的自动化配置，公开分发文件可能不会自动更新。");
  appendIssue(issues, "standardDistributionScheduleInactive", "warning", health.scheduleInactive,
              "标准分发插件调度已停用", "RSS 或 Sitemap 的定时刷新能力存在但未启用，公开分发文件不会按计划更新。");
  appendIssue(issues, "standardDistributionRecentRunMissing", "info", health.recentRunMissing,
              "标准分发插件缺少最近运行记录",
              "RSS 或 Sitemap 的定时刷新能力尚未产生最近运行记录，建议确认调度中心是否正常触发。");
}

}  // namespace nivra::pathscout
