/*
 * Turns the two path settings into site paths and checks that a filled file stands at each one.
 * inspectPublicOutput asks publicOutputPaths for the named paths, looks each up through
 * StaticFiles and keeps a line per path that isPresent rejects. The outputs are handled in a fixed
 * order, so the samples come out in that order too.
 */
#include "pathscout/site/public_output.h"

#include <filesystem>

#include "pathscout/articles/website_settings.h"
#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"

namespace nivra::pathscout {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isPresent(const std::optional<std::filesystem::path>& file) {
  if (!file) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return false;
  // file_size reports failure through ec and returns the largest uintmax_t value, so size > 0
  // alone would accept a file that vanished after the check above.
  auto size = std::filesystem::file_size(*file, ec);
  return !ec && size > 0;
}

}  // namespace

std::string configuredOutputPath(const dao::Value& value, std::string_view fallback) {
  std::string path = normalizeUrl(text(value));
  if (!notBlank(path)) return std::string(fallback);
  if (startsWith(path, "http://") || startsWith(path, "https://") || startsWith(path, "//")) {
    return std::string(fallback);
  }
  // path is not blank here, so path[0] exists.
  return path[0] == '/' ? path : "/" + path;
}

std::vector<std::pair<std::string, std::string>> publicOutputPaths(WebsiteSettings& website) {
  WebsiteInfo info = website.websiteInfo({"sitemap_uriPath", "rss_uriPath"});
  return {{"sitemap", configuredOutputPath(info.get("sitemap_uriPath"), "/sitemap.xml")},
          {"rss", configuredOutputPath(info.get("rss_uriPath"), "/rss.xml")}};
}

IssueScanResult inspectPublicOutput(WebsiteSettings& website, StaticFiles& files, int64_t publishedArticles) {
  if (publishedArticles < 1) return IssueScanResult::empty();
  IssueScanResult result;
  for (const auto& [name, path] : publicOutputPaths(website)) {
    if (isPresent(files.staticFile(path))) continue;
    result.samples.push_back(path + " / 公开输出文件缺失");
  }
  result.count = static_cast<int64_t>(result.samples.size());
  return result;
}

}  // namespace nivra::pathscout
