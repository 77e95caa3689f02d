// One category of the admin page's list, with its articles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "tomeweaver/arranger/article_category_item.h"

namespace nivra::tomeweaver {

struct ArticleCategoryGroup {
  std::optional<int32_t> id;
  // The path word after "sort/".
  std::optional<std::string> alias;
  std::optional<std::string> name;
  // The display name again (same value as `name`).
  std::optional<std::string> typeName;
  // Public address of the category, or the empty text.
  std::optional<std::string> typeUrl;
  // shortName of the plug-in that has taken the category over.
  std::optional<std::string> arrange_plugin;
  bool selected = false;
  std::vector<ArticleCategoryItem> items;
};
NIVRA_RECORD(ArticleCategoryGroup, id, alias, name, typeName, typeUrl, arrange_plugin, selected,
             items)

}  // namespace nivra::tomeweaver
