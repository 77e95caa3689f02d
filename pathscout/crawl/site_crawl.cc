/*
 * Gathers the addresses to visit in a CrawlPageTable, then walks a queue of them, fetching and
 * checking one page at a time. The table decides which addresses are new, while the queue keeps
 * the order and can grow as the first page is handled. Titles and descriptions are grouped on the
 * way and turned into duplicate findings after the loop, since sharing is known only once the last
 * page is read.
 */
#include "pathscout/crawl/site_crawl.h"

#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"
#include "pathscout/crawl/crawl_page_table.h"
#include "pathscout/crawl/link_discovery.h"
#include "pathscout/crawl/page_fetcher.h"
#include "pathscout/crawl/public_base_url.h"
#include "pathscout/page/page_seo_check.h"

namespace nivra::pathscout {

namespace {

constexpr const char* kHomeLabel = "首页";
constexpr const char* kNoSiteAddress = "未获取到站点主页地址";

}  // namespace

PageCrawlResult crawlSitePages(IOSession& session, WebsiteSettings& website,
                               const std::vector<ArticlePageTarget>& articlePages, PathScoutConfig settings) {
  // Works on the by-value copy, so the caller's settings stay as they were, and comes before the
  // cast, which would turn a negative limit into a huge one.
  settings.normalized();
  const size_t maxPages = static_cast<size_t>(settings.maxPages);
  const std::string site = publicBaseUrl(session, website);

  CrawlPageTable table;
  if (notBlank(site)) {
    table.add(site, kHomeLabel, maxPages);
    for (const std::string& path : settings.extraPathList()) {
      std::string url = joinUrl(site, path);
      if (isSameSiteUrl(site, url)) table.add(url, path, maxPages);
    }
    for (const ArticlePageTarget& target : articlePages) {
      std::string url = joinUrl(site, target.path);
      if (isSameSiteUrl(site, url)) table.add(url, target.title, maxPages);
    }
  }

  PageCrawlResult result;
  if (table.empty()) {
    result.failed = IssueScanResult{1, {kNoSiteAddress}};
    result.seo.homeIssue = true;
    return result;
  }

  std::vector<std::string> queue;
  for (const auto& [url, label] : table.pages()) queue.push_back(url);
  bool homeFlag = false;
  GroupedSamples titles;
  GroupedSamples descriptions;
  SampleSet failedSamples;
  int64_t failed = 0;
  for (size_t i = 0; i < queue.size() && i < maxPages; ++i) {
    // A copy, not a reference: the push_back below may reallocate the queue, and the catch block
    // still needs the address.
    const std::string url = queue[i];
    try {
      const std::string label = table.label(url);
      std::string body = fetchPage(session, url, settings);
      ++result.crawledPageCount;
      PageSeoInspection page = SiteSeoInspector::inspect(url, label, body, settings);
      result.seo.count += page.count;
      if (page.homePage && page.count > 0) homeFlag = true;
      addSamples(result.seo.sampleDetails, page.sampleDetails);
      if (settings.checkDuplicateMeta) {
        const std::string group = notBlank(label) ? label : url;
        if (notBlank(page.title)) addGroupedSample(titles, page.title, group);
        if (notBlank(page.description)) addGroupedSample(descriptions, page.description, group);
      }
      // With maxPages 10 and 4 pages listed, at most 6 links found here get crawled. A failed
      // fetch of the first page skips this step.
      if (i == 0 && table.size() < maxPages) {
        for (const auto& [link, linkLabel] : discoverCrawlLinks(site, body)) {
          if (std::optional<std::string> added = table.add(link, linkLabel, maxPages)) queue.push_back(*added);
        }
      }
    } catch (const std::exception& e) {
      ++failed;
      addSample(failedSamples, url + " / " + shortError(e));
    }
  }
  if (settings.checkDuplicateMeta) {
    result.seo.count += addDuplicateSamples(titles, "pageTitleDuplicate", result.seo.sampleDetails);
    result.seo.count += addDuplicateSamples(descriptions, "pageDescriptionDuplicate", result.seo.sampleDetails);
  }
  // Runs after the duplicate samples are added, so a text shared with the home page sets the flag
  // too.
  result.seo.homeIssue = homeFlag || hasHomeIssue(result.seo.sampleDetails);
  result.failed = IssueScanResult{failed, failedSamples.items()};
  return result;
}

}  // namespace nivra::pathscout
