// The backup settings as the admin page sees them. `backupPassword` is always ""
// in anything sent to the page; `backupPasswordSet` says whether a non-blank
// password is stored. `backupCron` and `cycle` come from the host's schedule.
#pragma once

#include <string>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

struct BackupConfig {
  std::string backupPassword;
  std::string backupFilePath;
  std::string backupCron;
  std::string cycle;
  bool backupPasswordSet = false;
};
NIVRA_RECORD(BackupConfig, backupPassword, backupFilePath, backupCron, cycle, backupPasswordSet)

}  // namespace nivra::vaultkeep
