// The search-engine rules of one fetched page. Findings, in this order, each a
// HealthCheckSample whose target is the page's label (or its URL when the label is
// blank):
//   pageTitleMissing           no title, or one of blanks only
//   pageTitleTooShort/TooLong  fewer than 8 / more than 90 characters (length guidance on)
//   pageDescriptionMissing     no meta description, or a blank one
//   pageDescriptionTooShort/TooLong  fewer than 30 / more than 220 (length guidance on)
//   pageCanonicalMissing       no canonical link, or a blank one (canonical required)
//   pageCanonicalNotAbsolute   a canonical link that is not a full http(s) address
//   pageH1Missing / pageH1Multiple   no h1 / two or more (h1 required)
//   pageNoIndex                the first robots or googlebot meta says "noindex"
//   pageViewportMissing        no viewport meta
//   pageHtmlLangMissing        the html element has no lang, or a blank one
// Lengths are UTF-16 code units (one per Chinese character). The page is parsed as a
// whole document (HTML5, repaired as browsers do; an absent body is empty); it is
// only read. A page beyond the parser's limits raises its ArgumentError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pathscout/common/path_scout_config.h"
#include "pathscout/common/samples.h"

namespace nivra::pathscout {

struct PageSeoInspection {
  int64_t count = 0;
  // The page is the home page: its path is blank or "/", or it is labelled "首页".
  bool homePage = false;
  std::string title;        // trimmed; "" when none
  std::string description;  // trimmed; "" when none
  std::vector<HealthCheckSample> sampleDetails;  // every finding
};

class SiteSeoInspector {
 public:
  static PageSeoInspection inspect(std::string_view url, std::string_view label,
                                   const std::optional<std::string>& html, PathScoutConfig settings);
};

}  // namespace nivra::pathscout
