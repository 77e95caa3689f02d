// The body of the GET_WEBSITE request that reads the plug-in's settings.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::tomeweaver {

struct WebsiteConfigRequest {
  // Comma-separated setting names.
  std::optional<std::string> key;

  // The five settings of the arranger: "styleGlobal,groups,mainColor,type,item".
  static WebsiteConfigRequest arrangerKeys() {
    return WebsiteConfigRequest{std::string("styleGlobal,groups,mainColor,type,item")};
  }
};
NIVRA_RECORD(WebsiteConfigRequest, key)

}  // namespace nivra::tomeweaver
