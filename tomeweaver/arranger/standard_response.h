// The plug-in's JSON answer envelope: {"success":..., "message":..., "data":...}.
// The flag is the member `succeeded` (written under the key "success") so that the
// factory can carry the envelope's name.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::tomeweaver {

struct StandardResponse {
  bool succeeded = false;
  std::optional<std::string> message;
  // Any JSON value; null is left out.
  json::Json data;

  // success true, no message, `data` as JSON (a record, a flag, raw JSON, ...).
  template <class T>
  static StandardResponse success(const T& data) {
    StandardResponse response;
    response.succeeded = true;
    response.data = json::toJson(data);
    return response;
  }
};
NIVRA_RECORD(StandardResponse, (succeeded, "success"), message, data)

}  // namespace nivra::tomeweaver
