/*
 * Extracts link targets from HTML or markdown and counts those whose file is absent. Both
 * collectors pass each target through normalizeUrl to isMissingLocalAsset, which drops foreign
 * links, then consults the answers remembered by this object, and only then has lookUp ask
 * StaticFiles and the disk. The count takes repeated links each time, while the samples keep them
 * once.
 */
#include "pathscout/articles/local_assets.h"

#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"
#include "session/base/regex/pattern.h"
#include "session/base/text.h"
#include "session/base/web/html_document.h"

namespace nivra::pathscout {

namespace {

// substr stops at the end of a shorter text, so no length check is needed.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool shouldCheckAsLocalAsset(std::string_view link) {
  static const Pattern kFileName(R"(.*\.[a-z0-9]{2,8}$)");
  if (!notBlank(link)) return false;
  std::string lower = text::toLowerAscii(link);
  for (std::string_view prefix :
       {"http://", "https://", "//", "mailto:", "tel:", "javascript:", "data:", "#", "./", "../"}) {
    if (startsWith(lower, prefix)) return false;
  }
  // "//" was refused above; otherwise "//cdn/a.png" would pass here as a path. The pattern sees
  // the lowered text, which is why capitals are absent from it.
  return startsWith(lower, "/attached") || (startsWith(lower, "/") && kFileName.matches(lower));
}

bool LocalAssets::isMissingLocalAsset(std::string_view link) {
  if (!shouldCheckAsLocalAsset(link)) return false;
  std::string key(link);
  if (auto it = missing_.find(key); it != missing_.end()) return it->second;
  bool missing = lookUp(link);
  // Once the map is full, further links are still answered but looked up anew each time.
  if (missing_.size() < kRemembered) missing_.emplace(std::move(key), missing);
  return missing;
}

bool LocalAssets::lookUp(std::string_view link) {
  std::optional<std::filesystem::path> file = files_.staticFile(link);
  // No path means the link leads out of the static directory.
  if (!file) return true;
  std::error_code ec;
  // With the error code passed, a file-system error gives an answer instead of an exception.
  return !std::filesystem::exists(*file, ec);
}

int64_t LocalAssets::collectHtmlBrokenLocalAssets(std::string_view html, SampleSet& samples) {
  static const HtmlSelector kLinks("[src], a[href]");
  HtmlDocument fragment = HtmlDocument::parseBodyFragment(html);
  int64_t missing = 0;
  fragment.forEachMatch(kLinks, [&](const GumboNode* element) {
    std::optional<std::string_view> link = html::attribute(element, "src");
    if (!link) link = html::attribute(element, "href");
    std::string target = normalizeUrl(link.value_or(""));
    if (isMissingLocalAsset(target)) {
      ++missing;
      addSample(samples, target);
    }
    return true;
  });
  return missing;
}

int64_t LocalAssets::collectMarkdownBrokenLocalAssets(std::string_view markdown, SampleSet& samples) {
  // The target ends at white space or ")", and only a quoted title may follow, so "[t](/attached/a
  // b.png)" is no match at all.
  static const Pattern kLink(R"(!?\[[^\]]*]\(([^)\s]+)(?:\s+"[^"]*")?\))");
  int64_t missing = 0;
  kLink.forEachMatch(markdown, [&](const Pattern::Match& m) {
    std::string target = normalizeUrl(m.group(1).value_or(""));
    if (isMissingLocalAsset(target)) {
      ++missing;
      addSample(samples, target);
    }
    return true;
  });
  return missing;
}

}  // namespace nivra::pathscout
