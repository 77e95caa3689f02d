// The data of one public reading page. Every text is data for the page template
// (the article's HTML in `content`, the administrator's markup in `styleGlobal`);
// nothing here builds or escapes markup. The page links no outline target that a
// browser would run as script.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "tomeweaver/arranger/arrange_outline_vo.h"

namespace nivra::tomeweaver {

struct WidgetDataEntry {
  std::optional<std::string> title;
  // The article's HTML.
  std::optional<std::string> content;
  std::vector<ArrangeOutlineVO> items;
  std::optional<std::string> styleGlobal;
  std::optional<std::string> mainColor;

  // The template model: an object with "title", "content", "items" (objects with
  // "title", "url", "active"), "styleGlobal" and "mainColor", each the field's value
  // unchanged, except an item's "url" that a browser would run as script
  // (text::isScriptLinkTarget: "javascript:" and the like), which is the empty text:
  // the page shows that entry without a link. An absent field is left out of the
  // object, which the template sees as a missing variable, just as it would a null one.
  json::Json toRenderModel() const;
};
NIVRA_RECORD(WidgetDataEntry, title, content, items, styleGlobal, mainColor)

}  // namespace nivra::tomeweaver
