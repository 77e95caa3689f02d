// The backup schedule as the host's scheduler reports it (SCHEDULER_QUERY for
// "vaultKeep.backup"), for the admin page. The query waits at most 15 s; it never
// fails the page, every problem becomes the failure form of the map:
//
//   success    {success: true, automationId, capabilityKey, name, cron, timezone,
//               enabled, nextRunAt, lastRunAt}, each copied when the host gave it
//   failure    {success: false, capabilityKey: "vaultKeep.backup", cron: "0 2 * * *",
//               timezone: the system's zone, enabled: false, errorMessage}
//
// errorMessage: "调度信息查询超时" (no answer in time), "调度信息查询失败" (an error
// answer, one that cannot be read, success false without a message), "调度信息为空"
// (an empty or null answer), the host's errorMessage, or the text of an error
// sending the query.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "protocol/json/json_record.h"
#include "session/records/scheduler_records.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

class ScheduleView {
 public:
  static constexpr const char* kCapabilityKey = "vaultKeep.backup";
  static constexpr const char* kDefaultCron = "0 2 * * *";
  static constexpr std::chrono::milliseconds kWait{15000};
  static constexpr const char* kTimeoutMessage = "调度信息查询超时";
  static constexpr const char* kFailedMessage = "调度信息查询失败";
  static constexpr const char* kEmptyMessage = "调度信息为空";

  static json::Json queryScheduleInfo(IOSession& session, std::chrono::milliseconds wait = kWait);
  static json::Json scheduleMap(const SchedulerQueryResult& result);
  // A blank message reads "调度信息查询失败".
  static json::Json scheduleError(const std::string& message);

  // The schedule's timezone when it is not blank, else the system's zone id.
  static std::string schedulerTimezone(const json::Json& schedule);
  // The cycle in seconds the page used to show, by exact text: "*/1 * * * *" and
  // "* * * * *" -> "60", "0 * * * *" -> "3600", "0 */6 * * *" -> "21600",
  // "0 */12 * * *" -> "43200", anything else (absent too) -> "86400".
  static std::string cronToLegacyCycle(const std::optional<std::string>& cron);
};

}  // namespace nivra::vaultkeep
