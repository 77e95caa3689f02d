// The outcome of one restore drill. A fresh one has every number 0, success false
// and every text absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

struct RestoreDrillResult {
  bool success = false;
  int64_t startedAt = 0;    // epoch milliseconds
  int64_t completedAt = 0;  // epoch milliseconds
  std::optional<std::string> fileName;
  std::optional<std::string> fileSha256;  // of the file as stored
  int32_t restoredTableCount = 0;
  int64_t restoredCoreRowCount = 0;
  std::optional<std::string> message;
};
NIVRA_RECORD(RestoreDrillResult, success, startedAt, completedAt, fileName, fileSha256,
             restoredTableCount, restoredCoreRowCount, message)

}  // namespace nivra::vaultkeep
