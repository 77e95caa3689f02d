// The backup settings as the host's settings store answers them (GET_WEBSITE); a
// text is absent when the store holds no value for it.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

struct BackupConfigValues {
  std::optional<std::string> backupPassword;
  std::optional<std::string> backupFilePath;
  std::optional<std::string> syncHistory;  // JSON text of the run history
};
NIVRA_RECORD(BackupConfigValues, backupPassword, backupFilePath, syncHistory)

}  // namespace nivra::vaultkeep
