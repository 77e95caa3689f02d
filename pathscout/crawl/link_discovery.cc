/*
 * Collects the links of one HTML page that stay on the site, filtering each href as text first and
 * as a resolved URI afterwards. Returning true from the callback moves on to the next link, and
 * returning false stops the walk.
 */
#include "pathscout/crawl/link_discovery.h"

#include <unordered_set>

#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"
#include "session/base/web/html_document.h"
#include "session/base/web/uri.h"

namespace nivra::pathscout {

std::vector<std::pair<std::string, std::string>> discoverCrawlLinks(std::string_view site, std::string_view html) {
  static const HtmlSelector kLinks("a[href]");
  std::vector<std::pair<std::string, std::string>> found;
  std::optional<Uri> base = siteBase(site);
  if (!base) return found;
  HtmlDocument doc = HtmlDocument::parse(html);
  std::unordered_set<std::string> seen;
  doc.forEachMatch(kLinks, [&](const GumboNode* a) {
    // Cutting the query before the filter means that "?page=2" becomes empty and is skipped, and
    // "/list?page=2" counts as "/list".
    std::string href = normalizeUrl(text(html::attributeOr(a, "href")));
    if (!shouldDiscoverHref(href)) return true;
    std::optional<Uri> reference = Uri::parse(href);
    std::optional<Uri> resolved = reference ? base->resolve(*reference) : std::nullopt;
    if (!resolved) return false;  // not a URI: the discovery ends here
    // Origin and path are tested after resolving, because a relative href has no origin of its
    // own.
    if (!sameOrigin(*base, *resolved) || shouldSkipCrawlPath(resolved->path())) return true;
    std::string key = trimTrailingSlash(stripFragment(resolved->toString()));
    // A key is recorded at its first sighting, so the first link's label wins over later ones.
    if (!notBlank(key) || !seen.insert(key).second) return true;
    std::string label = text(html::text(a));
    if (label.empty()) label = text(resolved->path());
    found.emplace_back(std::move(key), std::move(label));
    return true;
  });
  return found;
}

}  // namespace nivra::pathscout
