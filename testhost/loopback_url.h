// The small URL handling of HTTP fetches: splitting an absolute http(s) URL, telling
// loopback hosts apart, and resolving a path against a site address.
#pragma once

#include <optional>
#include <string>

namespace nivra::testhost {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  int port = 0;        // the explicit port, else 80 / 443
  std::string target;  // path and query, at least "/"; never the fragment
};

// Nothing when `url` is not an absolute http or https URL with a host.
std::optional<UrlParts> parseHttpUrl(const std::string& url);
// 127.0.0.1 and localhost.
bool isLoopbackHost(const std::string& host);
// A URL starting with a single "/" joined to `siteBase` (its trailing "/" dropped);
// anything else unchanged.
std::string resolveAgainst(const std::string& siteBase, const std::string& url);

}  // namespace nivra::testhost
