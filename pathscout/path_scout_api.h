// The JSON records of the admin page's actions: the envelope of every JSON answer
// (always sent as RESPONSE_SUCCESS; the page reads `success`), the request and
// answer of surfaceAction and the page data of json and the page shell.
#pragma once

#include <optional>
#include <string>

#include "pathscout/common/path_scout_config.h"
#include "protocol/json/json_record.h"
#include "session/records/plugin.h"

namespace nivra::pathscout {

struct PathScoutApiResponse {
  bool success = false;
  std::optional<std::string> message;
  std::optional<json::Json> data;

  static PathScoutApiResponse ok(json::Json value) { return {true, std::nullopt, std::move(value)}; }
  static PathScoutApiResponse error(std::string text) { return {false, std::move(text), std::nullopt}; }
};
NIVRA_RECORD(PathScoutApiResponse, success, message, data)

struct PathScoutActionRequest {
  std::optional<std::string> actionRef;
  std::optional<PathScoutConfig> values;
};
NIVRA_RECORD(PathScoutActionRequest, actionRef, values)

struct PathScoutActionResponse {
  std::optional<std::string> message;
  json::Json surface;
};
NIVRA_RECORD(PathScoutActionResponse, message, surface)

struct PathScoutPageData {
  bool dark = false;
  std::optional<std::string> adminColorPrimary;
  std::optional<Plugin> plugin;
  json::Json surface;
};
NIVRA_RECORD(PathScoutPageData, dark, adminColorPrimary, plugin, surface)

}  // namespace nivra::pathscout
