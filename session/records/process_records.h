// Answer of PLUGIN_PROCESS_QUERY: the figures of the program's own process. Only
// what the program knows is filled (PluginProcessInfoCollector); the host's own
// fields (instance, status, lease, ...) stay absent and are left out of the JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra {

struct PluginProcessInfo {
  std::optional<std::string> pluginId;
  std::optional<std::string> pluginShortName;
  std::optional<std::string> pluginName;
  std::optional<std::string> instanceId;
  std::optional<std::string> runtimeMode;
  std::optional<std::string> status;
  std::optional<std::string> effectiveStatus;
  std::optional<int64_t> processId;
  std::optional<bool> local;
  std::optional<bool> alive;
  std::optional<int64_t> startedAt;
  std::optional<int64_t> readyAt;
  std::optional<int64_t> lastActiveAt;
  std::optional<int64_t> heartbeatAt;
  std::optional<int64_t> leaseExpiresAt;
  std::optional<int32_t> activeInvocationCount;
  std::optional<int64_t> sampledAt;  // milliseconds since the epoch
  std::optional<int64_t> totalCpuDurationMillis;
  std::optional<int64_t> residentMemoryBytes;
  std::optional<int64_t> virtualMemoryBytes;
  std::optional<int32_t> threadCount;
  std::optional<int64_t> heapUsedBytes;
  std::optional<int64_t> heapCommittedBytes;
  std::optional<int64_t> heapMaxBytes;
  std::optional<std::string> errorMessage;
};
NIVRA_RECORD(PluginProcessInfo, pluginId, pluginShortName, pluginName, instanceId, runtimeMode,
             status, effectiveStatus, processId, local, alive, startedAt, readyAt, lastActiveAt,
             heartbeatAt, leaseExpiresAt, activeInvocationCount, sampledAt, totalCpuDurationMillis,
             residentMemoryBytes, virtualMemoryBytes, threadCount, heapUsedBytes,
             heapCommittedBytes, heapMaxBytes, errorMessage)

}  // namespace nivra
