/*
 * Parses the page once and runs each rule over the same document, appending one sample for each
 * breach. No rule stops the next, so a page can collect several findings, and their order is the
 * order of the code. Nothing is kept between calls but the selectors.
 */
#include "pathscout/page/page_seo_check.h"

#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"
#include "session/base/text.h"
#include "session/base/web/html_document.h"

namespace nivra::pathscout {

namespace {

constexpr const char* kHomeLabel = "首页";

// Appends a finding (the inspector keeps every one).
void add(PageSeoInspection& page, const char* code, const std::string& target) {
  page.sampleDetails.push_back(HealthCheckSample{code, target});
}

// A missing element gives "", so callers cover absent and blank with one test.
std::string firstAttribute(const HtmlDocument& doc, const HtmlSelector& selector, const char* name) {
  const GumboNode* element = doc.selectFirst(selector);
  return element ? html::attributeOr(element, name) : "";
}

}  // namespace

PageSeoInspection SiteSeoInspector::inspect(std::string_view url, std::string_view label,
                                            const std::optional<std::string>& html, PathScoutConfig settings) {
  // Static, so the selectors are parsed on the first call only; C++ makes that initialisation
  // thread-safe.
  static const HtmlSelector kDescription("meta[name=description]");
  static const HtmlSelector kCanonical("link[rel=canonical]");
  static const HtmlSelector kH1("h1");
  static const HtmlSelector kRobots("meta[name=robots], meta[name=googlebot]");
  static const HtmlSelector kViewport("meta[name=viewport]");
  static const HtmlSelector kHtml("html");

  // settings was passed by value, so normalizing it does not touch the caller's configuration.
  settings.normalized();
  HtmlDocument doc = HtmlDocument::parse(html.value_or(""));
  const std::string target = notBlank(label) ? std::string(label) : std::string(url);
  PageSeoInspection page;

  page.title = text(doc.title());
  if (page.title.empty()) {
    // The length rules sit in the else branch, so a blank title is reported as missing and not
    // also as too short.
    add(page, "pageTitleMissing", target);
  } else if (settings.checkLengthGuidance) {
    // Four emoji outside the BMP are 8 units and pass, though they are only four characters.
    size_t length = text::utf16Length(page.title);
    if (length < 8) add(page, "pageTitleTooShort", target);
    if (length > 90) add(page, "pageTitleTooLong", target);
  }

  page.description = text(firstAttribute(doc, kDescription, "content"));
  if (page.description.empty()) {
    add(page, "pageDescriptionMissing", target);
  } else if (settings.checkLengthGuidance) {
    size_t length = text::utf16Length(page.description);
    if (length < 30) add(page, "pageDescriptionTooShort", target);
    if (length > 220) add(page, "pageDescriptionTooLong", target);
  }

  if (settings.requireCanonical) {
    std::string canonical = text(firstAttribute(doc, kCanonical, "href"));
    // An address such as "/a" is present but lacks scheme and host, so it gets the second finding,
    // never both.
    if (canonical.empty()) {
      add(page, "pageCanonicalMissing", target);
    } else if (!isHttpUrl(canonical)) {
      add(page, "pageCanonicalNotAbsolute", target);
    }
  }

  if (settings.requireH1) {
    // Counts headings at any depth; exactly one passes.
    size_t headings = doc.select(kH1).size();
    if (headings == 0) add(page, "pageH1Missing", target);
    if (headings >= 2) add(page, "pageH1Multiple", target);
  }

  // One selector for both names yields whichever comes first in the document. After a robots meta
  // of "index,follow", a googlebot meta with "noindex" is not looked at.
  const GumboNode* robots = doc.selectFirst(kRobots);
  // A substring test on the lowered text, so "NOINDEX" and "noindex, nofollow" both match.
  if (robots && text::toLowerAscii(html::attributeOr(robots, "content")).find("noindex") != std::string::npos) {
    add(page, "pageNoIndex", target);
  }

  if (!doc.selectFirst(kViewport)) add(page, "pageViewportMissing", target);

  if (!notBlank(firstAttribute(doc, kHtml, "lang"))) add(page, "pageHtmlLangMissing", target);

  // target equals the label unless that is blank, so a page labelled as home counts even at "/a".
  page.homePage = isHomePage(url) || target == kHomeLabel;
  page.count = static_cast<int64_t>(page.sampleDetails.size());
  return page;
}

}  // namespace nivra::pathscout
