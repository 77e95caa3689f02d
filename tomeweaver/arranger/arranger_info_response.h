// The data of the admin page (the `data` of its StandardResponse envelope).
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"
#include "session/records/plugin.h"
#include "tomeweaver/arranger/arranger_config.h"

namespace nivra::tomeweaver {

struct ArrangerInfoResponse {
  bool dark = false;
  std::optional<std::string> colorPrimary;
  // The session's plug-in description; absent before the handshake.
  std::optional<Plugin> plugin;
  // The settings with `groups` replaced by the computed category list.
  ArrangerConfig config;
};
NIVRA_RECORD(ArrangerInfoResponse, dark, colorPrimary, plugin, config)

}  // namespace nivra::tomeweaver
