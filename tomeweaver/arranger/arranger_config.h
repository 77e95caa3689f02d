// The plug-in's settings as read back from the host's settings store.
//
//   styleGlobal  extra markup inserted verbatim into every public page
//   mainColor    main colour of the public page (a CSS colour)
//   type, item   the stored category and article ids exactly as the host returns
//                them (absent, null, one id, or an array of ids); null is left out
//                when written
//   groups       the computed category list in the admin page data; a stored value
//                is read but never used
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "tomeweaver/arranger/article_category_group.h"

namespace nivra::tomeweaver {

struct ArrangerConfig {
  static constexpr const char* kDefaultMainColor = "#007BFF";

  std::optional<std::string> styleGlobal;
  std::optional<std::string> mainColor;
  json::Json type;
  json::Json item;
  std::vector<ArticleCategoryGroup> groups;
};
NIVRA_RECORD(ArrangerConfig, styleGlobal, mainColor, type, item, groups)

}  // namespace nivra::tomeweaver
