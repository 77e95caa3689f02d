/*
 * Works out where a fetch goes: resolveAgainst() completes a site path, parseHttpUrl() splits the
 * result, and isLoopbackHost() judges the host. The functions keep no state. The host check
 * compares exactly, so it relies on the lower-case host that parseHttpUrl() returns.
 */
#include "testhost/loopback_url.h"

#include "session/base/text.h"

namespace nivra::testhost {

std::optional<UrlParts> parseHttpUrl(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  UrlParts parts;
  parts.scheme = text::toLowerAscii(url.substr(0, sep));
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  size_t hostStart = sep + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  std::string authority = url.substr(hostStart, hostEnd == std::string::npos
                                                    ? std::string::npos
                                                    : hostEnd - hostStart);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    // Brackets keep an IPv6 address's own colons apart from the port: "[::1]:80" gives "::1" and
    // 80.
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portText = authority.substr(close + 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string::npos) {
    parts.host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
  } else {
    parts.host = authority;
  }
  parts.host = text::toLowerAscii(parts.host);
  if (parts.host.empty()) return std::nullopt;
  if (portText.empty()) {
    parts.port = parts.scheme == "https" ? 443 : 80;
  } else {
    auto port = text::parseInt32(portText);
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    parts.port = *port;
  }
  std::string rest = hostEnd == std::string::npos ? "" : url.substr(hostEnd);
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest = rest.substr(0, hash);
  // A query directly after the host still needs a path: "?q" becomes "/?q".
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  parts.target = rest;
  return parts;
}

bool isLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost";
}

std::string resolveAgainst(const std::string& siteBase, const std::string& url) {
  // "//other/x" names a host of its own, so it is not joined.
  if (url.size() >= 1 && url[0] == '/' && (url.size() == 1 || url[1] != '/')) {
    std::string base = siteBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + url;
  }
  return url;
}

}  // namespace nivra::testhost
