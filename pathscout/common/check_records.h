// Records several checks share: the SEO outcome of the crawl and of the
// article scan, and an article page the crawl is to visit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pathscout/common/samples.h"

namespace nivra::pathscout {

struct SeoResult {
  int64_t count = 0;
  // Findings concern the home page (crawl) or the site's own settings (article scan).
  bool homeIssue = false;
  std::vector<HealthCheckSample> sampleDetails;  // at most five
};

struct ArticlePageTarget {
  std::string title;
  std::string path;
  bool operator==(const ArticlePageTarget&) const = default;
};
inline void PrintTo(const ArticlePageTarget& t, std::ostream* os) { *os << "(" << t.title << ", " << t.path << ")"; }

}  // namespace nivra::pathscout
