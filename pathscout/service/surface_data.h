// The summary handed to the admin page and the host's console: an ordered JSON
// object "version", "title", "view", "config", "actions", "records", then with a
// stored result "result", "description", "status", 11 "metrics" and up to five issue
// "items"; without one the description "尚未执行检查。控制台加载时不会自动扫描。",
// status "normal", 4 metrics and the single "idle" item. Building it runs no check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pathscout/common/path_scout_config.h"
#include "pathscout/service/health_records.h"
#include "protocol/json/json_record.h"

namespace nivra::pathscout {

json::Json surfaceData(const PathScoutConfig& config, const std::vector<HealthCheckRecord>& records,
                       const std::optional<HealthCheckResult>& result);

json::Json metric(const std::string& label, json::Json value);
json::Json action(const std::string& label, const std::string& actionRef, const std::string& style);
// The action "pathScout:route:<route>" with style "default" and "adminRoute".
json::Json routeAction(const std::string& label, const std::string& route);
json::Json item(const std::string& id, const std::string& title, const std::string& description,
                const std::string& status, json::Json actions);
json::Json surfaceActions(const std::optional<HealthCheckResult>& result);
json::Json surfaceItems(const HealthCheckResult& result);

}  // namespace nivra::pathscout
