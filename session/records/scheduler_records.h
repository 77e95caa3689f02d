// Bodies of SCHEDULER_QUERY (sent by HostCalls::querySchedule) and SCHEDULER_UPDATE
// (declared only; nothing sends it yet).
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra {

// A fresh request is {}; the key has to be set for it to name a capability.
struct SchedulerQueryRequest {
  std::optional<std::string> capabilityKey;
};
NIVRA_RECORD(SchedulerQueryRequest, capabilityKey)

struct SchedulerQueryResult {
  // False until set, so a fresh result is {"success":false} and counts as failed.
  bool success = false;
  std::optional<std::string> errorMessage;
  std::optional<std::string> automationId;
  std::optional<std::string> capabilityKey;
  std::optional<std::string> name;
  std::optional<std::string> cron;
  std::optional<std::string> timezone;
  // Optional, so a schedule that is switched off (false) differs from an answer that does not say
  // (absent).
  std::optional<bool> enabled;
  std::optional<std::string> nextRunAt;
  std::optional<std::string> lastRunAt;
};
NIVRA_RECORD(SchedulerQueryResult, success, errorMessage, automationId, capabilityKey, name, cron,
             timezone, enabled, nextRunAt, lastRunAt)

struct SchedulerUpdateRequest {
  // The key and both settings are optional; a setting left absent is not written, so the body
  // carries just what was set.
  std::optional<std::string> capabilityKey;
  std::optional<std::string> cron;
  std::optional<bool> enabled;
};
NIVRA_RECORD(SchedulerUpdateRequest, capabilityKey, cron, enabled)

struct SchedulerUpdateResult {
  // The one member that is written even when nothing has been set.
  bool success = false;
  std::optional<std::string> errorMessage;
  std::optional<std::string> automationId;
  std::optional<std::string> capabilityKey;
  std::optional<std::string> cron;
  std::optional<bool> enabled;
  std::optional<std::string> nextRunAt;
};
NIVRA_RECORD(SchedulerUpdateResult, success, errorMessage, automationId, capabilityKey, cron,
             enabled, nextRunAt)

}  // namespace nivra
