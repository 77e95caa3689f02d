// Arbitrary bytes as a fetched page and as an article's HTML: parsed whole and as a
// body fragment, walked with the selectors pathscout uses, its links discovered and
// its SEO rules applied. Nothing may crash, hang or fail in any way but the parser's
// refusals (ArgumentError); found links must be on the site.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pathscout/common/site_urls.h"
#include "pathscout/crawl/link_discovery.h"
#include "pathscout/page/page_seo_check.h"
#include "session/base/errors.h"
#include "session/base/web/html_document.h"

namespace {

void walk(const nivra::HtmlDocument& doc) {
  static const nivra::HtmlSelector kLinks("[src], a[href]");
  static const nivra::HtmlSelector kAny("*");
  size_t texts = 0;
  doc.forEachMatch(kLinks, [](const GumboNode* e) {
    (void)nivra::html::attribute(e, "src");
    (void)nivra::html::attributeOr(e, "href");
    return true;
  });
  doc.forEachMatch(kAny, [&](const GumboNode* e) {
    (void)nivra::html::tagName(e);
    if (texts++ < 8) (void)nivra::html::text(e);
    return true;
  });
  (void)doc.title();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string html(reinterpret_cast<const char*>(data), size);
  try {
    walk(nivra::HtmlDocument::parse(html));
    walk(nivra::HtmlDocument::parseBodyFragment(html));
    for (const auto& [url, label] : nivra::pathscout::discoverCrawlLinks("http://blog.test", html)) {
      if (!nivra::pathscout::isSameSiteUrl("http://blog.test", url)) std::abort();
    }
    (void)nivra::pathscout::SiteSeoInspector::inspect("http://blog.test/a", "a", html, {});
  } catch (const nivra::ArgumentError&) {
    // A page beyond the parser's limits is refused, which is what it should do.
  }
  return 0;
}
