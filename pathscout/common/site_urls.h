// The URL rules of the crawl and the page checks.
//
//   isHttpUrl(t)            t parses as a URI whose scheme (trimmed, any case) is http
//                           or https and whose host is not blank
//   sameOrigin(a, b)        scheme and host equal without case, effective ports equal
//   effectivePort(u)        the port given, else 443 for https, 80 for http, else -1
//   siteBase(site)          the site address with trailing "/" removed and one put back
//   isSameSiteUrl(site, u)  sameOrigin(siteBase(site), u); false when either is no URI
//   joinUrl(base, path)     blank path: base; "http://..." or "https://...": the path;
//                           else base without trailing "/" + path with a leading "/"
//   normalizeHost(h)        blank: ""; "http(s)://..." as it is; else "http://" + h
//   normalizeUrl(t)         trimmed, cut before the first "?", then before the first "#"
//   stripFragment(t)        trimmed, cut before the first "#"
//   trimTrailingSlash(t)    trimmed, then trailing "/" dropped while longer than 1
//   shouldDiscoverHref(h)   not blank, not "#...", not mailto:, tel:, javascript:,
//                           data: or "//..." (any case)
//   shouldSkipCrawlPath(p)  lower-cased: "" or "/" no; /admin, /api, /plugin yes; else
//                           whether it names a file (.css, .js, .png, .pdf, ...)
//   isHomePage(u)           u's path is blank or "/"; false when u is no URI
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/base/web/uri.h"

namespace nivra::pathscout {

bool isHttpUrl(std::string_view text);
bool sameOrigin(const Uri& a, const Uri& b);
int effectivePort(const Uri& uri);
std::optional<Uri> siteBase(std::string_view site);
bool isSameSiteUrl(std::string_view site, std::string_view url);
std::string joinUrl(std::string_view base, std::string_view path);
std::string normalizeHost(std::string_view host);
std::string normalizeUrl(std::string_view text);
std::string stripFragment(std::string_view text);
std::string trimTrailingSlash(std::string_view text);
bool shouldDiscoverHref(std::string_view href);
bool shouldSkipCrawlPath(std::string_view path);
bool isHomePage(std::string_view url);

}  // namespace nivra::pathscout
