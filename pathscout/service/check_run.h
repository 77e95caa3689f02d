// One complete site inspection on the calling thread: the article scan, the crawl
// with the SEO rules, the site configuration, public output, robots, database,
// directory and distribution schedule checks, turned into the ordered issue groups,
// the score and the suggestions. It stores nothing and catches nothing: a failing
// inspection (the database unreachable, a settings-store error) ends the check.
//
// Issue groups in order, each only with a count of at least 1: brokenLinks,
// seoMissing, pageCrawlUnavailable (nothing crawled) or pageCrawlFailed,
// articleRoute, staticSiteConfig, robotsPolicy, publicOutput, databaseFragment,
// directoryWritable, then the four distribution groups.
#pragma once

#include <chrono>

#include "pathscout/service/distribution_schedules.h"
#include "pathscout/service/health_records.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class PathScoutDatabase;

struct CheckOptions {
  std::chrono::milliseconds scheduleWait = kScheduleWait;
};

HealthCheckResult check(IOSession& session, PathScoutDatabase& database, const CheckOptions& options = {});
// Database maintenance when the database supports it, then a fresh check.
HealthCheckResult optimizeDatabase(IOSession& session, PathScoutDatabase& database,
                                   const CheckOptions& options = {});

}  // namespace nivra::pathscout
