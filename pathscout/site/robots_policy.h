// The blog's robots rules ("robotRuleContent") should name a sitemap and keep the
// administration out. Blank rules give no finding. Otherwise: no line that starts,
// after optional blanks and in any case, with "sitemap" and ":" gives "robots.txt
// 缺少 Sitemap"; no "Disallow:" line (any case, trimmed) whose value is "/admin" or
// starts with "/admin/" gives "robots.txt 未保护后台路径". The user-agent group of a
// rule plays no part.
#pragma once

#include <string_view>

#include "pathscout/common/samples.h"

namespace nivra::pathscout {

class WebsiteSettings;

bool namesSitemap(std::string_view robots);
bool hasAdminDisallow(std::string_view robots);
IssueScanResult inspectRobotPolicy(WebsiteSettings& website);

}  // namespace nivra::pathscout
