/*
 * Keeps the pages of a crawl in a list for order and a map from URL to list position for lookup.
 * Both are filled together in add, and nothing is removed, so stored positions stay valid.
 */
#include "pathscout/crawl/crawl_page_table.h"

#include "pathscout/common/site_urls.h"
#include "pathscout/common/values.h"
#include "session/base/text.h"
#include "session/base/web/uri.h"

namespace nivra::pathscout {

std::string normalizeCrawlUrl(std::string_view url) {
  std::string s = text::trim(url);
  size_t hash = s.find('#');
  if (hash != std::string::npos) s.erase(hash);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return Uri::encodeNonAscii(s);
}

std::optional<std::string> CrawlPageTable::add(std::string_view url, std::string_view label, size_t maximum) {
  // The URL is checked as given, before normalising trims it, so one with blanks around it is
  // refused.
  if (pages_.size() >= maximum || !isHttpUrl(url)) return std::nullopt;
  std::string normalized = normalizeCrawlUrl(url);
  if (!notBlank(normalized) || index_.count(normalized)) return std::nullopt;
  // The position is the list's size before the append; swapping these two steps would store one
  // too many.
  index_.emplace(normalized, pages_.size());
  pages_.emplace_back(normalized, notBlank(label) ? std::string(label) : normalized);
  return normalized;
}

// Expects the normalised URL that add returned; an unknown one gives an empty text. A later add
// may move the list's entries and invalidate the reference.
const std::string& CrawlPageTable::label(const std::string& url) const {
  static const std::string kNone;
  auto it = index_.find(url);
  return it == index_.end() ? kNone : pages_[it->second].second;
}

}  // namespace nivra::pathscout
