/*
 * Asks the host's scheduler for the backup schedule and shapes the answer, or whatever went wrong,
 * into one JSON map for the page. queryScheduleInfo sends the query, waits, and passes a good
 * answer to scheduleMap and a problem to scheduleError. The two remaining functions derive display
 * values: a timezone from such a map and a cycle from a cron text.
 */
#include "vaultkeep/page/schedule_view.h"

#include <exception>

#include "session/action_type.h"
#include "session/base/log.h"
#include "session/base/text.h"
#include "session/base/time_zone.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "vaultkeep/page/page_values.h"

namespace nivra::vaultkeep {
namespace {

Logger& logger() { return LoggerUtil::getLogger("nivra.vaultkeep.ScheduleView"); }

// An absent value leaves its key out of the map instead of storing null.
void copyIfPresent(json::Json& map, const char* key, const std::optional<std::string>& value) {
  if (value) map[key] = *value;
}

}  // namespace

json::Json ScheduleView::queryScheduleInfo(IOSession& session, std::chrono::milliseconds wait) {
  try {
    SchedulerQueryRequest request;
    request.capabilityKey = kCapabilityKey;
    // The lease owns the packet that `answer` refers to, so it has to stay in scope until the data
    // has been read.
    auto lease = HostCalls(session).requestWithin(BodyValue::record(request),
                                                  ActionType::SCHEDULER_QUERY, wait);
    if (!lease) return scheduleError(kTimeoutMessage);
    const MsgPacket& answer = *lease->packet();
    // The status is checked before the body, so an error answer whose body says success true still
    // becomes a failure.
    if (answer.status != MsgPacketStatus::RESPONSE_SUCCESS) return scheduleError(kFailedMessage);
    std::optional<SchedulerQueryResult> result;
    // An unreadable answer gets the fixed message here; without this inner try the outer handler
    // would show the parser's text on the page.
    try {
      result = json::readRecord<SchedulerQueryResult>(answer.dataView());
    } catch (const std::exception&) {
      return scheduleError(kFailedMessage);
    }
    // No record at all, as from an empty body or a JSON null, is told apart from one that cannot
    // be read.
    if (!result) return scheduleError(kEmptyMessage);
    if (!result->success) {
      return scheduleError(PageValues::notBlank(result->errorMessage) ? *result->errorMessage
                                                                     : kFailedMessage);
    }
    return scheduleMap(*result);
  } catch (const std::exception& e) {
    // Only problems caught here are logged; a timeout or a refusal by the host shows up in the map
    // alone.
    logger().warning(session.logPrefix("query backup schedule error"), e);
    return scheduleError(e.what());
  }
}

// Expects a result whose success was already checked, since it writes true without looking. An
// errorMessage sent along with a success is not copied.
json::Json ScheduleView::scheduleMap(const SchedulerQueryResult& result) {
  json::Json map = json::Json::object();
  map["success"] = true;
  copyIfPresent(map, "automationId", result.automationId);
  copyIfPresent(map, "capabilityKey", result.capabilityKey);
  copyIfPresent(map, "name", result.name);
  copyIfPresent(map, "cron", result.cron);
  copyIfPresent(map, "timezone", result.timezone);
  if (result.enabled) map["enabled"] = *result.enabled;
  copyIfPresent(map, "nextRunAt", result.nextRunAt);
  copyIfPresent(map, "lastRunAt", result.lastRunAt);
  return map;
}

// Carries a cron and a timezone even in failure, so readers of the map find both keys in either
// case.
json::Json ScheduleView::scheduleError(const std::string& message) {
  json::Json map = json::Json::object();
  map["success"] = false;
  map["capabilityKey"] = kCapabilityKey;
  map["cron"] = kDefaultCron;
  map["timezone"] = TimeZones::defaultId();
  map["enabled"] = false;
  map["errorMessage"] = text::isBlank(message) ? std::string(kFailedMessage) : message;
  return map;
}

std::string ScheduleView::schedulerTimezone(const json::Json& schedule) {
  // stringValue trims, so " Asia/Tokyo " gives "Asia/Tokyo", and a null or blank zone falls to the
  // system's zone below.
  std::string zone = schedule.is_object() && schedule.contains("timezone")
                         ? PageValues::stringValue(schedule["timezone"])
                         : std::string();
  return text::isBlank(zone) ? TimeZones::defaultId() : zone;
}

std::string ScheduleView::cronToLegacyCycle(const std::optional<std::string>& cron) {
  if (!cron) return "86400";
  const std::string& c = *cron;
  if (c == "*/1 * * * *" || c == "* * * * *") return "60";
  if (c == "0 * * * *") return "3600";
  if (c == "0 */6 * * *") return "21600";
  if (c == "0 */12 * * *") return "43200";
  return "86400";
}

}  // namespace nivra::vaultkeep
