// The body of the SET_WEBSITE request that saves the admin form.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"
#include "tomeweaver/arranger/arranger_config.h"

namespace nivra::tomeweaver {

struct ArrangerUpdateRequest {
  std::optional<std::string> styleGlobal;
  std::optional<std::string> mainColor;
  // Each exactly as the form carried it: null (left out of the body), one JSON
  // string, or a JSON array of strings.
  json::Json type;
  json::Json item;

  // An absent styleGlobal becomes "", an absent mainColor "#007BFF"; type and item
  // pass unchanged.
  static ArrangerUpdateRequest of(std::optional<std::string> styleGlobal,
                                  std::optional<std::string> mainColor, json::Json type,
                                  json::Json item) {
    ArrangerUpdateRequest request;
    request.styleGlobal = styleGlobal ? std::move(*styleGlobal) : std::string();
    request.mainColor =
        mainColor ? std::move(*mainColor) : std::string(ArrangerConfig::kDefaultMainColor);
    request.type = std::move(type);
    request.item = std::move(item);
    return request;
  }
};
NIVRA_RECORD(ArrangerUpdateRequest, styleGlobal, mainColor, type, item)

}  // namespace nivra::tomeweaver
