// The crawl: the site's home page ("首页"), the settings' extra paths and the article
// pages, each on the site's own origin, at most maxPages in all, plus the links the
// first page leads to while room is left. Pages are fetched through the host one
// after the other and checked by SiteSeoInspector; with duplicate checks on, a title
// or description shared by several pages counts one finding per shared text
// ("pageTitleDuplicate", "pageDescriptionDuplicate", target: their labels joined by
// ", "). A page that cannot be fetched or read is a failed sample ("<url> / <short
// error>"), never an error of the crawl; no site address gives the one failed sample
// "未获取到站点主页地址". Failures finding the site address that publicBaseUrl does
// not absorb reach the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "pathscout/common/check_records.h"
#include "pathscout/common/path_scout_config.h"
#include "pathscout/common/samples.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class WebsiteSettings;

struct PageCrawlResult {
  SeoResult seo;
  IssueScanResult failed;
  int32_t crawledPageCount = 0;  // pages whose body arrived
};

PageCrawlResult crawlSitePages(IOSession& session, WebsiteSettings& website,
                               const std::vector<ArticlePageTarget>& articlePages, PathScoutConfig settings);

}  // namespace nivra::pathscout
