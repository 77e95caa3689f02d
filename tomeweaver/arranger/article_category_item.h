// One article of the admin page's category list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::tomeweaver {

struct ArticleCategoryItem {
  // The article's id; absent only when the blog sent an article without one.
  std::optional<int32_t> id;
  std::optional<std::string> title;
  std::optional<std::string> alias;
  std::optional<std::string> url;
  std::optional<std::string> typeAlias;
  // shortName of the plug-in that has taken the article over.
  std::optional<std::string> arrange_plugin;
  bool selected = false;
};
NIVRA_RECORD(ArticleCategoryItem, id, title, alias, url, typeAlias, arrange_plugin, selected)

}  // namespace nivra::tomeweaver
