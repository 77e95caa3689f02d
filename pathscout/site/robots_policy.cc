/*
 * Judges the robots rules by two independent searches over one text. inspectRobotPolicy fetches
 * the rules and stops at empty ones. Otherwise namesSitemap matches the text as a whole and
 * hasAdminDisallow walks its lines, so the same rules can give two findings.
 */
#include "pathscout/site/robots_policy.h"

#include "pathscout/articles/website_settings.h"
#include "pathscout/common/values.h"
#include "session/base/regex/pattern.h"
#include "session/base/text.h"

namespace nivra::pathscout {

bool namesSitemap(std::string_view robots) {
  // matches() must cover the whole text: s lets the outer .* run across lines, m lets ^ stand at
  // any line start.
  static const Pattern kSitemap(R"((?ms).*^\s*sitemap\s*:.*)");
  return kSitemap.matches(text::toLowerAscii(robots));
}

bool hasAdminDisallow(std::string_view robots) {
  static const Pattern kLines("\\r?\\n");
  static constexpr std::string_view kDisallow = "disallow:";
  for (const std::string& raw : kLines.split(robots)) {
    // Lowers the path as well as the keyword, so "/Admin" counts as "/admin".
    std::string line = text::toLowerAscii(text::trim(raw));
    if (line.compare(0, kDisallow.size(), kDisallow) != 0) continue;
    std::string value = text::trim(std::string_view(line).substr(kDisallow.size()));
    // The slash in the second test keeps "/administrator" out.
    if (value == "/admin" || value.rfind("/admin/", 0) == 0) return true;
  }
  return false;
}

IssueScanResult inspectRobotPolicy(WebsiteSettings& website) {
  std::string robots = text(website.websiteInfo({"robotRuleContent"}).get("robotRuleContent"));
  if (robots.empty()) return IssueScanResult::empty();
  IssueScanResult result;
  if (!namesSitemap(robots)) result.samples.push_back("robots.txt 缺少 Sitemap");
  if (!hasAdminDisallow(robots)) result.samples.push_back("robots.txt 未保护后台路径");
  result.count = static_cast<int64_t>(result.samples.size());
  return result;
}

}  // namespace nivra::pathscout
