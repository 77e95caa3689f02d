// pathscout's state in the host's settings store, one object per request around
// the session:
//
//   "pathScoutConfig"      PathScoutConfig   readConfig() / saveConfig(config)
//   "pathScoutLastResult"  HealthCheckResult readLastResult() / saveLastResult(result)
//   "pathScoutRecords"     [HealthCheckRecord] newest first, at most 10: readRecords()
//
// Stored values that cannot be read count as absent (defaults, none, empty); a read
// the host does not answer within the wait counts as no value. Writes need the
// host's confirmation within the wait: "主站未在 N 秒内确认写入" when it does not
// answer, "主站拒绝写入设置" when it refuses. saveLastResult reads the history first
// and must get it: when that read has no answer or fails, nothing is written and
// the failure ("未能读取检查历史，本次检查未保存: ...") reaches the caller, so a
// stored history is never replaced by a single entry.
//
// Checks, maintenance runs and settings writes of the process take operationLock()
// for their whole length, so two at once cannot lose a history entry.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pathscout/common/path_scout_config.h"
#include "pathscout/service/health_records.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class PathScoutStore {
 public:
  static constexpr const char* kConfigKey = "pathScoutConfig";
  static constexpr const char* kLastResultKey = "pathScoutLastResult";
  static constexpr const char* kRecordsKey = "pathScoutRecords";
  static constexpr size_t kMaxRecords = 10;

  static constexpr std::chrono::milliseconds kDefaultWait{60000};

  explicit PathScoutStore(IOSession& session, std::chrono::milliseconds wait = kDefaultWait)
      : session_(session), wait_(wait) {}

  PathScoutConfig readConfig();
  // None stores the defaults; a given config is normalised first. Answers what was stored.
  PathScoutConfig saveConfig(std::optional<PathScoutConfig> config);
  std::optional<HealthCheckResult> readLastResult();
  std::vector<HealthCheckRecord> readRecords();
  void saveLastResult(const HealthCheckResult& result);

  static HealthCheckRecord record(const HealthCheckResult& result);
  static std::mutex& operationLock();

 private:
  std::optional<std::string> stored(const char* key, bool required);
  void put(const char* key, const std::string& value);

  IOSession& session_;
  std::chrono::milliseconds wait_;
};

// The history in a stored text: empty for an absent, blank, unreadable or null one.
std::vector<HealthCheckRecord> parseRecords(const std::optional<std::string>& text);

}  // namespace nivra::pathscout
