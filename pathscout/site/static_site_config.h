// Static pages need a full home address: when the blog publishes static pages
// ("generator_html_status"), a blank "host" setting gives "静态化开启但主页地址为空"
// and one that is not a full http(s) URL gives "<host> / 主页地址不是完整 HTTP/HTTPS
// 地址". Database failures reach the caller.
#pragma once

#include "pathscout/common/samples.h"

namespace nivra::pathscout {

class WebsiteSettings;

IssueScanResult inspectStaticSiteConfig(WebsiteSettings& website);

}  // namespace nivra::pathscout
