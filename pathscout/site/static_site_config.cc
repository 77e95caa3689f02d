/*
 * Reads the static page flag and the home address in one call and stops at the first failed
 * condition, so it reports one finding at most.
 */
#include "pathscout/site/static_site_config.h"

#include "pathscout/articles/website_settings.h"
#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"

namespace nivra::pathscout {

IssueScanResult inspectStaticSiteConfig(WebsiteSettings& website) {
  WebsiteInfo info = website.websiteInfo({"generator_html_status", "host"});
  if (!toBoolean(info.get("generator_html_status"))) return IssueScanResult::empty();
  std::string host = text(info.get("host"));
  // Tested before isHttpUrl, so a blank address gets its own message.
  if (host.empty()) return IssueScanResult{1, {"静态化开启但主页地址为空"}};
  if (!isHttpUrl(host)) return IssueScanResult{1, {host + " / 主页地址不是完整 HTTP/HTTPS 地址"}};
  return IssueScanResult::empty();
}

}  // namespace nivra::pathscout
