// The pages of one crawl: URL -> label in the order they entered, never more than
// the maximum given. A URL enters only in its normalised form: trimmed, cut before
// the first "#", trailing "/" dropped while more than one character is left, and
// bytes outside ASCII percent-encoded (so "/关于" and "/%E5%85%B3%E4%BA%8E" are one
// page); a query part stays.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nivra::pathscout {

std::string normalizeCrawlUrl(std::string_view url);

class CrawlPageTable {
 public:
  // Refused (nothing) when the table holds `maximum` pages, the URL is not an http(s)
  // URL, or its normalised form is blank or already there. Otherwise the page enters
  // with its label (the normalised URL when the label is blank) and its normalised
  // URL is answered.
  std::optional<std::string> add(std::string_view url, std::string_view label, size_t maximum);

  size_t size() const { return pages_.size(); }
  bool empty() const { return pages_.empty(); }
  const std::vector<std::pair<std::string, std::string>>& pages() const { return pages_; }
  const std::string& label(const std::string& url) const;

 private:
  std::vector<std::pair<std::string, std::string>> pages_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace nivra::pathscout
