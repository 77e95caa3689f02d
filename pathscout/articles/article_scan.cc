/*
 * Judges a blog in one pass over its articles, without holding the rows. scanArticleHealth reads
 * the site settings first, because the static-page flag shapes the page addresses, then feeds row
 * after row to Scan::article, which adds to running counters and samples. Shared aliases show only
 * once all rows are known, so they wait in aliases_ until finish, which has to come after the last
 * row.
 */
#include "pathscout/articles/article_scan.h"

#include <algorithm>

#include "pathscout/articles/local_assets.h"
#include "pathscout/articles/website_settings.h"
#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"
#include "pathscout/database/path_scout_database.h"
#include "session/base/errors.h"

namespace nivra::pathscout {

namespace {

// Privacy is selected rather than filtered on, because private articles still count for address
// and link findings.
constexpr const char* kArticleQuery =
    "select logId, title, alias, content, markdown, digest, keywords, privacy, thumbnail from log where rubbish = ?";

// What the scan gathers while the rows stream past.
class Scan {
 public:
  Scan(LocalAssets& assets, int64_t pagesToCrawl, bool staticPages)
      : assets_(assets), pagesToCrawl_(pagesToCrawl), staticPages_(staticPages) {}

  void siteSetting(const dao::Value& value, const char* code) {
    if (notBlank(text(value))) return;
    addSample(details_, code, "");
    ++siteFindings_;
  }

  void article(const dao::Row& row) {
    ++result_.articleCount;
    std::string logId = text(row.get("logId"));
    std::string label = text(firstNotEmpty(row.get("title"), row.get("logId")));
    std::string alias = text(row.get("alias"));
    if (alias.empty()) {
      ++routeFindings_;
      addSample(routeSamples_, label + " / 文章别名为空");
    } else {
      addGroupedSample(aliases_, alias, label);
      // Compared as text: alias "12" is a finding on article 7 but not on article 12. The alias is
      // already grouped above, so one article can count both here and as a duplicate.
      if (alias != logId && isPositiveInteger(alias)) {
        ++routeFindings_;
        addSample(routeSamples_, alias + " / 文章别名与数字 ID 冲突");
      }
    }
    // The parser's message does not know the article, so the label is put in front and the first
    // error is kept as the cause. Other error types pass through unchanged.
    try {
      std::string content = text(row.get("content"));
      if (notBlank(content)) broken_ += assets_.collectHtmlBrokenLocalAssets(content, brokenSamples_);
      std::string markdown = text(row.get("markdown"));
      // Equal texts would count each broken link twice. When the texts differ, a link broken in
      // both does count twice, though the samples list it once.
      if (notBlank(markdown) && markdown != content) {
        broken_ += assets_.collectMarkdownBrokenLocalAssets(markdown, brokenSamples_);
      }
    } catch (const ArgumentError& e) {
      throw ArgumentError("Article " + label + ": " + e.what(), std::current_exception());
    }
    std::string thumbnail = normalizeUrl(text(row.get("thumbnail")));
    if (assets_.isMissingLocalAsset(thumbnail)) {
      ++broken_;
      addSample(brokenSamples_, thumbnail);
    }
    // The order matters: what stands above applies to private articles too, what stands below to
    // published ones alone.
    if (toBoolean(row.get("privacy"))) return;
    ++result_.publishedArticleCount;
    // The size is cast so that both sides are signed; a limit of 0 then accepts no page.
    if (!alias.empty() && static_cast<int64_t>(result_.pageTargets.size()) < pagesToCrawl_) {
      result_.pageTargets.push_back(ArticlePageTarget{label, articlePath(alias, staticPages_)});
    }
    if (!notBlank(text(row.get("digest")))) {
      ++articleSeoFindings_;
      addSample(details_, "articleSeoDigestMissing", label);
    }
    if (!notBlank(text(row.get("keywords")))) {
      ++articleSeoFindings_;
      addSample(details_, "articleSeoKeywordsMissing", label);
    }
  }

  // Call once: it adds the duplicates to routeFindings_ and moves result_ out, leaving the Scan
  // spent.
  ArticleHealthScanResult finish() {
    for (const auto& [alias, labels] : aliases_.groups()) {
      if (labels.size() < 2) continue;
      // All sharers count, not just the extra ones: three articles with one alias add 3 findings
      // but a single sample.
      routeFindings_ += static_cast<int64_t>(labels.size());
      addSample(routeSamples_, alias + " / 文章别名重复");
    }
    result_.brokenLinks = BrokenLinkResult{broken_, brokenSamples_.items()};
    result_.websiteSeo = SeoResult{siteFindings_ + articleSeoFindings_, siteFindings_ > 0, details_};
    result_.articleRoute = IssueScanResult{routeFindings_, routeSamples_.items()};
    return std::move(result_);
  }

 private:
  LocalAssets& assets_;
  const int64_t pagesToCrawl_;
  const bool staticPages_;
  ArticleHealthScanResult result_;
  std::vector<HealthCheckSample> details_;
  int64_t siteFindings_ = 0;
  int64_t articleSeoFindings_ = 0;
  int64_t routeFindings_ = 0;
  SampleSet routeSamples_;
  GroupedSamples aliases_;
  int64_t broken_ = 0;
  SampleSet brokenSamples_;
};

}  // namespace

std::string articlePath(std::string_view alias, bool staticPages) {
  return "/" + std::string(alias) + (staticPages ? ".html" : "");
}

ArticleHealthScanResult scanArticleHealth(PathScoutDatabase& database, IOSession& session, StaticFiles& files,
                                          PathScoutConfig settings) {
  settings.normalized();
  WebsiteSettings website(database, session);
  WebsiteInfo info = website.websiteInfo();
  LocalAssets assets(files);
  // The limit is clamped because maxPages 0 would otherwise give -1; maxPages 4 leaves 3 article
  // pages.
  Scan scan(assets, std::max<int64_t>(0, settings.maxPages - 1), toBoolean(info.get("generator_html_status")));
  // Checked before the rows are read, so site-level entries precede the article entries in the
  // details.
  scan.siteSetting(info.get("title"), "websiteSeoTitleMissing");
  scan.siteSetting(info.get("description"), "websiteSeoDescriptionMissing");
  scan.siteSetting(info.get("keywords"), "websiteSeoKeywordsMissing");
  // The bound false keeps recycled articles out, and returning true asks for the next row.
  database.queryEach(session, kArticleQuery, {false}, [&](dao::Row&& row) {
    scan.article(row);
    return true;
  });
  return scan.finish();
}

}  // namespace nivra::pathscout
