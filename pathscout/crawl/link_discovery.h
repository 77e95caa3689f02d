// The site's own pages a page links to, for the crawl to visit next.
//
// For each "a[href]" in document order: the href (trimmed) without its query and
// fragment; skipped unless shouldDiscoverHref; resolved against the site address
// (with one trailing "/") by RFC 3986; kept when it has the site's origin and its
// path is not one shouldSkipCrawlPath excludes. Its key is the resolved URL without
// fragment and trailing "/"; repeats are dropped. Its label is the link's text, else
// its path. An href that is no URI reference (a blank in it, say) ends the discovery
// there: the links found so far are answered. Nothing found is fetched or run here.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nivra::pathscout {

// (URL, label) pairs in the order found. ArgumentError for a page beyond the
// parser's limits.
std::vector<std::pair<std::string, std::string>> discoverCrawlLinks(std::string_view site, std::string_view html);

}  // namespace nivra::pathscout
