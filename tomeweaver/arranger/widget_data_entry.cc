#include "tomeweaver/arranger/widget_data_entry.h"

namespace nivra::tomeweaver {

json::Json WidgetDataEntry::toRenderModel() const { return json::toJson(*this); }

}  // namespace nivra::tomeweaver
