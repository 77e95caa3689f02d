// Once an article is published, the blog's sitemap and RSS files must be in its
// static directory: each output ("sitemap", then "rss") that is absent, not a
// regular file or empty gives "<path> / 公开输出文件缺失".
//
// The paths come from the settings "sitemap_uriPath" and "rss_uriPath"
// (configuredOutputPath): the value trimmed, without query and fragment; blank, or a
// full address ("http://", "https://", "//"): the fallback ("/sitemap.xml",
// "/rss.xml"); else the value with a leading "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pathscout/articles/static_files.h"
#include "pathscout/common/samples.h"
#include "dataaccess/value.h"

namespace nivra::pathscout {

class WebsiteSettings;

std::string configuredOutputPath(const dao::Value& value, std::string_view fallback);
// ("sitemap", path), ("rss", path).
std::vector<std::pair<std::string, std::string>> publicOutputPaths(WebsiteSettings& website);
IssueScanResult inspectPublicOutput(WebsiteSettings& website, StaticFiles& files, int64_t publishedArticles);

}  // namespace nivra::pathscout
