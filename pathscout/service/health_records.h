// What pathscout keeps between runs in the host's settings store: the result of a
// check (HealthCheckResult, under "pathScoutLastResult") with its issue groups and
// suggestions, and the history entry of a check (HealthCheckRecord; the newest 10
// under "pathScoutRecords", newest first). Times are epoch milliseconds; absent
// texts and lists are left out of the JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pathscout/common/samples.h"
#include "protocol/json/json_record.h"

namespace nivra::pathscout {

// One issue group: either `samples` or `sampleDetails` is used, the other is empty.
struct HealthCheckIssue {
  std::optional<std::string> key;
  std::optional<std::string> severity;  // "info", "warning", "error"
  std::optional<std::string> impact;    // "search", "publish", "availability", "performance"
  int64_t count = 0;
  std::vector<std::string> samples;
  std::vector<HealthCheckSample> sampleDetails;
  std::optional<std::string> actionRoute;
  std::optional<std::string> title;
  std::optional<std::string> detail;
};
NIVRA_RECORD(HealthCheckIssue, key, severity, impact, count, samples, sampleDetails, actionRoute, title,
             detail)

struct HealthCheckSuggestion {
  std::optional<std::string> key;
  std::optional<std::string> actionRoute;
  bool operator==(const HealthCheckSuggestion&) const = default;
};
NIVRA_RECORD(HealthCheckSuggestion, key, actionRoute)

struct HealthCheckResult {
  int64_t checkedAt = 0;
  int32_t score = 0;
  int64_t articleCount = 0;
  int64_t publishedArticleCount = 0;
  int32_t crawledPageCount = 0;
  int64_t crawlFailedPageCount = 0;
  int64_t brokenLinkCount = 0;
  int64_t seoIssueCount = 0;
  int64_t routeIssueCount = 0;
  int64_t siteConfigIssueCount = 0;
  int64_t publicOutputIssueCount = 0;
  int64_t standardDistributionIssueCount = 0;
  int64_t databaseFragmentValue = 0;
  std::optional<std::string> databaseFragmentLabel;
  std::optional<std::string> databaseEngine;
  bool databaseFragmentInspectable = false;
  bool canOptimizeDatabase = false;
  std::optional<std::string> databaseOptimizeUnsupportedReason;
  std::optional<std::vector<HealthCheckIssue>> issues;
  std::optional<std::vector<HealthCheckSuggestion>> suggestions;
};
NIVRA_RECORD(HealthCheckResult, checkedAt, score, articleCount, publishedArticleCount, crawledPageCount,
             crawlFailedPageCount, brokenLinkCount, seoIssueCount, routeIssueCount, siteConfigIssueCount,
             publicOutputIssueCount, standardDistributionIssueCount, databaseFragmentValue,
             databaseFragmentLabel, databaseEngine, databaseFragmentInspectable, canOptimizeDatabase,
             databaseOptimizeUnsupportedReason, issues, suggestions)

struct HealthCheckRecord {
  int64_t checkedAt = 0;
  int32_t score = 0;
  std::optional<std::string> status;  // "normal", "warning", "error"
  int32_t issueCount = 0;
  int64_t articleCount = 0;
  int64_t publishedArticleCount = 0;
  int32_t crawledPageCount = 0;
  int64_t crawlFailedPageCount = 0;
  int64_t brokenLinkCount = 0;
  int64_t seoIssueCount = 0;
  int64_t routeIssueCount = 0;
  int64_t siteConfigIssueCount = 0;
  int64_t publicOutputIssueCount = 0;
  int64_t standardDistributionIssueCount = 0;
  std::optional<std::string> databaseFragmentLabel;
};
NIVRA_RECORD(HealthCheckRecord, checkedAt, score, status, issueCount, articleCount, publishedArticleCount,
             crawledPageCount, crawlFailedPageCount, brokenLinkCount, seoIssueCount, routeIssueCount,
             siteConfigIssueCount, publicOutputIssueCount, standardDistributionIssueCount,
             databaseFragmentLabel)

}  // namespace nivra::pathscout
