/*
 * Builds the template's model and blanks script links in that copy alone, so the entry itself
 * keeps the urls it was given.
 */
#include "tomeweaver/arranger/widget_data_entry.h"

#include "session/base/html_escape.h"

namespace nivra::tomeweaver {

json::Json WidgetDataEntry::toRenderModel() const {
  json::Json model = json::toJson(*this);
  for (json::Json& item : model["items"]) {
    auto url = item.find("url");
    if (url != item.end() && url->is_string() &&
        text::isScriptLinkTarget(url->get_ref<const std::string&>())) {
      *url = "";
    }
  }
  return model;
}

}  // namespace nivra::tomeweaver
