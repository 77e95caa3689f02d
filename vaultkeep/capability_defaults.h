// Attribute values the capabilities of this program share where a declaration
// names none of its own, and the declarations built from them.
#pragma once

#include <cstdint>
#include <string>

#include "session/plugin_parts.h"

namespace nivra::vaultkeep {

inline constexpr const char* kDefaultTimezone = "Asia/Shanghai";
inline constexpr int32_t kDefaultConcurrency = 1;
inline constexpr bool kDefaultReadOnly = false;
inline constexpr bool kDefaultRequiresConfirmation = false;

// A capability of this program: its key and risk level, the shared defaults.
inline CapabilityDecl capabilityDecl(const std::string& key, const std::string& riskLevel) {
  CapabilityDecl capability;
  capability.key = key;
  capability.riskLevel = riskLevel;
  capability.readOnly = kDefaultReadOnly;
  capability.requiresConfirmation = kDefaultRequiresConfirmation;
  capability.concurrency = kDefaultConcurrency;
  return capability;
}

// Its scheduled side: what the host's scheduler shows and runs, the shared defaults.
inline ScheduledCapabilityDecl scheduledDecl(const std::string& key, const std::string& label,
                                             const std::string& description,
                                             const std::string& defaultCron,
                                             int32_t timeoutSeconds) {
  ScheduledCapabilityDecl scheduled;
  scheduled.key = key;
  scheduled.label = label;
  scheduled.description = description;
  scheduled.defaultCron = defaultCron;
  scheduled.timezone = kDefaultTimezone;
  scheduled.timeoutSeconds = timeoutSeconds;
  scheduled.concurrency = kDefaultConcurrency;
  return scheduled;
}

}  // namespace nivra::vaultkeep
