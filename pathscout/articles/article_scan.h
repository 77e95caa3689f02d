// The article scan: the blog's site-level SEO settings and every article not in the
// recycle bin (table "log"), read from the database as a stream of rows.
//
// Per article (label: its title, else its id): a blank alias is an address finding
// ("<label> / 文章别名为空"); an alias of digits only that is not the article's own id
// collides with the numeric addresses ("<alias> / 文章别名与数字 ID 冲突"); each alias
// shared by several articles adds their number ("<alias> / 文章别名重复"). Local files
// its content, its markdown (when it differs from the content) and its thumbnail link
// to are checked (local_assets.h). Private articles stop there; the others count as
// published, the first maxPages - 1 of them with an alias become pages to crawl
// ("/" + alias, plus ".html" when the blog publishes static pages), and a blank
// digest or blank keywords are article SEO findings. A missing site title,
// description or keywords is a site-level finding (empty target).
//
// Ids and aliases compare as their texts, so a web-API answer's 3 and "3", or 12.0
// and "12", are the same. Database failures and a failing BLOG_RUN_TIME end the scan;
// an article whose HTML the parser refuses ends it with ArgumentError
// "Article <label>: <reason>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pathscout/articles/static_files.h"
#include "pathscout/common/check_records.h"
#include "pathscout/common/path_scout_config.h"
#include "pathscout/common/samples.h"

namespace nivra {
class IOSession;
}

namespace nivra::pathscout {

class PathScoutDatabase;

struct BrokenLinkResult {
  int64_t count = 0;
  std::vector<std::string> samples;  // at most five distinct links, in the order found
};

struct ArticleHealthScanResult {
  BrokenLinkResult brokenLinks;
  SeoResult websiteSeo;
  IssueScanResult articleRoute;
  std::vector<ArticlePageTarget> pageTargets;
  int64_t articleCount = 0;
  int64_t publishedArticleCount = 0;
};

std::string articlePath(std::string_view alias, bool staticPages);

ArticleHealthScanResult scanArticleHealth(PathScoutDatabase& database, IOSession& session, StaticFiles& files,
                                          PathScoutConfig settings);

}  // namespace nivra::pathscout
