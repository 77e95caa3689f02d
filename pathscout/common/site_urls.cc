/*
 * Parses, compares and trims addresses for the crawl and the page checks, keeping no state between
 * calls. Questions about an origin go through Uri::parse and answer no when it fails, while the
 * joining and cutting helpers work on plain text and accept input that is no URI. Site comparison
 * builds on siteBase, sameOrigin and effectivePort, so a change to one of them also changes which
 * links count as the site's own.
 */
#include "pathscout/common/site_urls.h"

#include "pathscout/common/values.h"
#include "session/base/regex/pattern.h"
#include "session/base/text.h"

namespace nivra::pathscout {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string lowerTrimmed(std::string_view s) { return text::toLowerAscii(text::trim(s)); }

std::string cutBefore(std::string s, char c) {
  size_t at = s.find(c);
  if (at != std::string::npos) s.erase(at);
  return s;
}

}  // namespace

bool isHttpUrl(std::string_view value) {
  std::optional<Uri> uri = Uri::parse(value);
  if (!uri) return false;
  std::string scheme = lowerTrimmed(uri->scheme());
  return (scheme == "http" || scheme == "https") && notBlank(uri->host());
}

int effectivePort(const Uri& uri) {
  if (uri.port()) return *uri.port();
  std::string scheme = text::toLowerAscii(uri.scheme());
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  // With -1 for other schemes, two such addresses without a port still compare equal in sameOrigin
  // when scheme and host agree.
  return -1;
}

bool sameOrigin(const Uri& a, const Uri& b) {
  return lowerTrimmed(a.scheme()) == lowerTrimmed(b.scheme()) && lowerTrimmed(a.host()) == lowerTrimmed(b.host()) &&
         effectivePort(a) == effectivePort(b);
}

std::optional<Uri> siteBase(std::string_view site) {
  std::string base(site);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return Uri::parse(base + "/");
}

bool isSameSiteUrl(std::string_view site, std::string_view url) {
  std::optional<Uri> base = siteBase(site);
  std::optional<Uri> target = Uri::parse(url);
  return base && target && sameOrigin(*base, *target);
}

std::string joinUrl(std::string_view base, std::string_view path) {
  if (!notBlank(path)) return std::string(base);
  if (startsWith(path, "http://") || startsWith(path, "https://")) return std::string(path);
  std::string joined(base);
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  // The blank check above guarantees at least one character, so reading path[0] is valid.
  if (path[0] != '/') joined += '/';
  joined += path;
  return joined;
}

std::string normalizeHost(std::string_view host) {
  if (!notBlank(host)) return "";
  if (startsWith(host, "http://") || startsWith(host, "https://")) return std::string(host);
  return "http://" + std::string(host);
}

std::string normalizeUrl(std::string_view value) {
  if (!notBlank(value)) return "";
  return cutBefore(cutBefore(text::trim(value), '?'), '#');
}

// text(...) is the trimming function from values.h, while text::trim names a namespace; the "::"
// tells the compiler which one is meant.
std::string stripFragment(std::string_view value) { return cutBefore(text(value), '#'); }

std::string trimTrailingSlash(std::string_view value) {
  std::string s = text(value);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool shouldDiscoverHref(std::string_view href) {
  if (!notBlank(href)) return false;
  std::string lower = text::toLowerAscii(href);
  if (startsWith(lower, "#")) return false;
  for (std::string_view prefix : {"mailto:", "tel:", "javascript:", "data:", "//"}) {
    if (startsWith(lower, prefix)) return false;
  }
  return true;
}

bool shouldSkipCrawlPath(std::string_view path) {
  // Built once and matched against the lower-cased path, so the pattern lists its endings in lower
  // case only.
  static const Pattern kFile(R"(.*\.(css|js|json|xml|txt|png|jpe?g|gif|webp|svg|ico|pdf|zip|gz|mp4|mp3|woff2?)$)");
  std::string lower = text::toLowerAscii(text(path));
  if (lower.empty() || lower == "/") return false;
  // These are plain prefixes, not whole segments, so "/apiary" is skipped as well as "/api/v1".
  if (startsWith(lower, "/admin") || startsWith(lower, "/api") || startsWith(lower, "/plugin")) return true;
  return kFile.matches(lower);
}

bool isHomePage(std::string_view url) {
  std::optional<Uri> uri = Uri::parse(url);
  if (!uri) return false;
  std::string path = text(uri->path());
  return path.empty() || path == "/";
}

}  // namespace nivra::pathscout
