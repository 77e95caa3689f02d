// The three rules that condense a check into what the administrator sees first.
//
// buildScore: 100 (88 when the crawl failed as a whole) minus capped penalties per
// finding (broken resources 5/30, SEO 3/25, article addresses 5/15, static-site
// configuration 6/12, public output plus robots 2/8, distribution warnings 3/10),
// minus 10 when the database needs maintenance and 20 when a directory check failed;
// never below 0.
// status: "error" for an issue of severity "error" or a score below 60, "warning"
// below 85, else "normal" without issues and "warning" with some.
// suggestions: one per issue by its key (not merged), or the single "healthy".
#pragma once

#include <cstdint>
#include <vector>

#include "pathscout/service/health_records.h"

namespace nivra::pathscout {

struct ScoreInputs {
  int64_t brokenLinks = 0;
  int64_t seo = 0;
  int64_t articleRoutes = 0;
  int64_t staticSiteConfig = 0;
  int64_t publicOutputAndRobots = 0;
  int64_t distributionWarnings = 0;
  bool crawlFailed = false;
  bool databaseNeedsMaintenance = false;
  bool directoryFailed = false;
};

int32_t buildScore(const ScoreInputs& inputs);
std::string status(const HealthCheckResult& result);
std::vector<HealthCheckSuggestion> suggestions(const std::vector<HealthCheckIssue>& issues);

}  // namespace nivra::pathscout
