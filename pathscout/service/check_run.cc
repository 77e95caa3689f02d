/*
 * Gathers the findings of all inspections first and only then condenses them. The article scan has
 * to lead, because its page targets feed the crawl and its published count feeds the public output
 * inspection. The findings then go three ways: into issue groups, into the inputs of the score,
 * and as plain counts into the result. Suggestions are derived from the finished issue list, so
 * they come last. optimizeDatabase puts database maintenance in front of the same sequence.
 */
#include "pathscout/service/check_run.h"

#include "pathscout/articles/article_scan.h"
#include "pathscout/articles/static_files.h"
#include "pathscout/articles/website_settings.h"
#include "pathscout/crawl/site_crawl.h"
#include "pathscout/database/database_fragment.h"
#include "pathscout/database/database_maintenance.h"
#include "pathscout/database/path_scout_database.h"
#include "pathscout/service/health_score.h"
#include "pathscout/service/issue_catalogue.h"
#include "pathscout/service/path_scout_store.h"
#include "pathscout/site/directory_writable.h"
#include "pathscout/site/public_output.h"
#include "pathscout/site/robots_policy.h"
#include "pathscout/site/static_site_config.h"
#include "session/io_session.h"

namespace nivra::pathscout {
namespace {

// The count decides, not the samples: the databaseFragment group carries no samples at all and is
// still kept. The group is taken by value so that it can be moved into the list.
void addIfFound(std::vector<HealthCheckIssue>& issues, HealthCheckIssue group) {
  if (group.count >= 1) issues.push_back(std::move(group));
}

}  // namespace

// The settings are read once at the start, so the article scan and the crawl work with the same
// configuration. An exception from a step leaves the function before a result exists, so a caller
// never sees a half-filled one.
HealthCheckResult check(IOSession& session, PathScoutDatabase& database, const CheckOptions& options) {
  PathScoutConfig settings = PathScoutStore(session).readConfig();
  StaticFiles files(session);
  WebsiteSettings website(database, session);

  ArticleHealthScanResult articles = scanArticleHealth(database, session, files, settings);
  PageCrawlResult crawl = crawlSitePages(session, website, articles.pageTargets, settings);
  // The crawl's SEO findings win as soon as it read one page or found anything, even when that
  // means zero findings. Only a crawl with neither falls back to the website findings of the
  // article scan. The reference may point into crawl or articles, so neither may be moved from
  // while seo is in use.
  const SeoResult& seo =
      (crawl.seo.count >= 1 || crawl.crawledPageCount >= 1) ? crawl.seo : articles.websiteSeo;
  IssueScanResult siteConfig = inspectStaticSiteConfig(website);
  IssueScanResult publicOutput = inspectPublicOutput(website, files, articles.publishedArticleCount);
  IssueScanResult robots = inspectRobotPolicy(website);
  DatabaseFragmentResult db = inspectDatabaseFragment(database, session);
  DirectoryWritableResult directories = inspectDirectoryWritable(files);
  // This step can block for up to one scheduleWait per plug-in, as the schedules are asked in
  // turn.
  StandardDistributionPluginHealthResult distribution =
      inspectStandardDistributionPlugins(session, options.scheduleWait);

  // Separates a crawl that reached nothing from one that lost some pages. With 0 pages read and 4
  // failed, the group is pageCrawlUnavailable as a warning; with 20 read and 4 failed, it is
  // pageCrawlFailed as info.
  const bool nothingCrawled = crawl.crawledPageCount == 0;
  std::vector<HealthCheckIssue> issues;
  addIfFound(issues, issue("brokenLinks", "warning", "publish", articles.brokenLinks.count,
                           articles.brokenLinks.samples, {}, "/article"));
  // The route follows the finding: a home page issue leads to the website settings, others to the
  // articles. suggestionFor takes this route over for the seoMissing suggestion.
  addIfFound(issues, issue("seoMissing", "warning", "search", seo.count, {}, seo.sampleDetails,
                           seo.homeIssue ? "/website" : "/article"));
  addIfFound(issues, issue(nothingCrawled ? "pageCrawlUnavailable" : "pageCrawlFailed",
                           nothingCrawled ? "warning" : "info", "search", crawl.failed.count, crawl.failed.samples,
                           {}, "/website/blog"));
  addIfFound(issues, issue("articleRoute", "warning", "publish", articles.articleRoute.count,
                           articles.articleRoute.samples, {}, "/article"));
  addIfFound(issues, issue("staticSiteConfig", "warning", "availability", siteConfig.count, siteConfig.samples,
                           {}, "/website/blog"));
  addIfFound(issues, issue("robotsPolicy", "info", "search", robots.count, robots.samples, {}, "/website/other"));
  addIfFound(issues, issue("publicOutput", "info", "search", publicOutput.count, publicOutput.samples, {},
                           "/plugin"));
  // The fragment value doubles as the count of the group. canOptimize changes only the severity,
  // not whether the group appears.
  addIfFound(issues, issue("databaseFragment", db.canOptimize ? "warning" : "info", "performance", db.value, {},
                           {}, std::nullopt));
  addIfFound(issues, issue("directoryWritable", "error", "availability", directories.count, directories.samples,
                           {}, "/system"));
  appendStandardDistributionPluginHealth(issues, distribution);

  ScoreInputs inputs;
  inputs.brokenLinks = articles.brokenLinks.count;
  inputs.seo = seo.count;
  inputs.articleRoutes = articles.articleRoute.count;
  inputs.staticSiteConfig = siteConfig.count;
  // Both counts are added before buildScore applies its cap, so they share one allowance: 3
  // outputs and 2 robots findings make 5, which costs 8 points and not 10.
  inputs.publicOutputAndRobots = publicOutput.count + robots.count;
  inputs.distributionWarnings = distribution.warningCount();
  // Single failed pages do not touch the score. A crawl without pages but also without failures,
  // such as one with nothing to visit, does not count as failed either.
  inputs.crawlFailed = nothingCrawled && crawl.failed.count >= 1;
  inputs.databaseNeedsMaintenance = db.value >= 1;
  inputs.directoryFailed = directories.count >= 1;

  HealthCheckResult result;
  result.score = buildScore(inputs);
  // The time is taken after the inspections, so it marks the end of the check and not its start.
  result.checkedAt = session.clock().currentTimeMillis();
  result.articleCount = articles.articleCount;
  result.publishedArticleCount = articles.publishedArticleCount;
  result.crawledPageCount = crawl.crawledPageCount;
  result.crawlFailedPageCount = crawl.failed.count;
  // The result keeps the full counts; the caps exist only inside the score.
  result.brokenLinkCount = articles.brokenLinks.count;
  result.seoIssueCount = seo.count;
  result.routeIssueCount = articles.articleRoute.count;
  result.siteConfigIssueCount = siteConfig.count;
  result.publicOutputIssueCount = robots.count + publicOutput.count;
  result.standardDistributionIssueCount = distribution.warningCount();
  result.databaseFragmentValue = db.value;
  result.databaseFragmentLabel = db.label;
  result.databaseEngine = db.engineName;
  result.databaseFragmentInspectable = db.inspectable;
  result.canOptimizeDatabase = db.canOptimize;
  result.databaseOptimizeUnsupportedReason = db.unsupportedReason;
  // Must run before the next line moves issues away, since suggestions reads the list.
  result.suggestions = suggestions(issues);
  result.issues = std::move(issues);
  return result;
}

// Maintenance goes first so that the returned result measures the database after it. If
// maintenance throws, no check runs.
HealthCheckResult optimizeDatabase(IOSession& session, PathScoutDatabase& database, const CheckOptions& options) {
  maintainDatabase(database, session);
  return check(session, database, options);
}

}  // namespace nivra::pathscout
