// The outcome of one backup run, as the capability, the notifications, the evidence
// store and the admin page see it. A fresh one has every field at its zero value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

struct BackupRunResult {
  bool success = false;
  int32_t filesCount = 0;
  std::optional<std::string> message;
  std::optional<std::string> fileName;    // without directory
  std::optional<std::string> fileSha256;  // of the stored file's bytes, lower-case hex
  bool newFile = false;
  int64_t completedAt = 0;                // epoch milliseconds
};
NIVRA_RECORD(BackupRunResult, success, filesCount, message, fileName, fileSha256, newFile,
             completedAt)

}  // namespace nivra::vaultkeep
