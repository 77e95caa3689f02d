// The administrator's check settings, as stored under "pathScoutConfig".
//
// normalized() brings them into range: maxPages 1..50, timeoutSeconds 3..30,
// extraPaths trimmed and cut to 2000 UTF-16 units, userAgent trimmed and cut to 120
// (blank: "Nivra PathScout/4.0"); the flags stay. extraPathList() splits extraPaths
// at line ends and commas into crawl paths: trimmed, without comments ("#..."), links
// ("mailto:", "tel:", "javascript:", "data:", "//") and repeats; absolute http(s)
// addresses and paths starting with "/" as they are, anything else with "/" put in
// front.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra::pathscout {

struct PathScoutConfig {
  static constexpr int32_t DEFAULT_MAX_PAGES = 12;
  static constexpr int32_t DEFAULT_TIMEOUT_SECONDS = 12;
  static constexpr const char* DEFAULT_USER_AGENT = "Nivra PathScout/4.0";

  int32_t maxPages = DEFAULT_MAX_PAGES;
  int32_t timeoutSeconds = DEFAULT_TIMEOUT_SECONDS;
  bool requireCanonical = true;
  bool requireH1 = true;
  bool checkDuplicateMeta = true;
  bool checkLengthGuidance = true;
  std::optional<std::string> extraPaths;
  std::optional<std::string> userAgent = std::string(DEFAULT_USER_AGENT);

  static PathScoutConfig defaults();
  PathScoutConfig& normalized();
  std::vector<std::string> extraPathList() const;
};
NIVRA_RECORD(PathScoutConfig, maxPages, timeoutSeconds, requireCanonical, requireH1, checkDuplicateMeta,
             checkLengthGuidance, extraPaths, userAgent)

}  // namespace nivra::pathscout
