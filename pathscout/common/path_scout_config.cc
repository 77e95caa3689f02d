/*
 * Brings stored settings into range and turns the free-text paths into a crawl list.
 * extraPathList() does not apply the length limit itself, so normalized() has to run first where
 * the limit matters.
 */
#include "pathscout/common/path_scout_config.h"

#include <algorithm>
#include <unordered_set>

#include "session/base/text.h"

namespace nivra::pathscout {

namespace {

constexpr size_t kMaxExtraPaths = 2000;
constexpr size_t kMaxUserAgent = 120;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

PathScoutConfig PathScoutConfig::defaults() {
  PathScoutConfig config;
  config.normalized();
  return config;
}

PathScoutConfig& PathScoutConfig::normalized() {
  maxPages = std::clamp(maxPages, 1, 50);
  timeoutSeconds = std::clamp(timeoutSeconds, 3, 30);
  // Trimmed before the cut, so outer blanks do not use up the limit. An unset value becomes "".
  extraPaths = text::utf16Prefix(text::trim(extraPaths.value_or("")), kMaxExtraPaths);
  std::string agent = text::utf16Prefix(text::trim(userAgent.value_or("")), kMaxUserAgent);
  userAgent = agent.empty() ? std::string(DEFAULT_USER_AGENT) : agent;
  return *this;
}

std::vector<std::string> PathScoutConfig::extraPathList() const {
  std::vector<std::string> paths;
  std::string all = text::trim(extraPaths.value_or(""));
  // "\r\n" turns into two line ends; the empty piece between them is skipped below.
  all = text::replaceAll(text::replaceAll(all, "\r", "\n"), ",", "\n");
  if (text::isBlank(all)) return paths;
  std::unordered_set<std::string> seen;
  for (const std::string& line : text::split(all, "\n")) {
    std::string path = text::trim(line);
    if (path.empty() || path[0] == '#') continue;
    std::string lower = text::toLowerAscii(path);
    // "//" must be caught here, as the slash test below would accept it as a path.
    if (startsWith(lower, "mailto:") || startsWith(lower, "tel:") || startsWith(lower, "javascript:") ||
        startsWith(lower, "data:") || startsWith(lower, "//")) {
      continue;
    }
    if (!startsWith(lower, "http://") && !startsWith(lower, "https://") && path[0] != '/') path = "/" + path;
    // Compared after the slash is added, so "about" and "/about" count as one.
    if (seen.insert(path).second) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace nivra::pathscout
