// The envelope of every JSON answer of the admin page's actions; it always travels
// as RESPONSE_SUCCESS and the page reads `success`. Absent fields are left out.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

struct BackupApiResponse {
  bool success = false;
  std::optional<std::string> message;
  std::optional<json::Json> data;

  static BackupApiResponse ok(json::Json value) {
    return BackupApiResponse{true, std::nullopt, std::move(value)};
  }
  static BackupApiResponse error(std::string text) {
    return BackupApiResponse{false, std::move(text), std::nullopt};
  }
};
NIVRA_RECORD(BackupApiResponse, success, message, data)

}  // namespace nivra::vaultkeep
