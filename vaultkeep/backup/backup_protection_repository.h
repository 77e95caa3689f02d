// The protection evidence in the host's settings store: the last successful backup
// (time, file, SHA-256) and the last restore drill (time, file, SHA-256, outcome,
// message). Each write waits for the host and raises when it refuses or does not
// answer. Stateless; the last concurrent write of a key wins.
#pragma once

#include "vaultkeep/records/backup_run_result.h"
#include "vaultkeep/records/restore_drill_result.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

class BackupProtectionRepository {
 public:
  static constexpr const char* kLastBackupAt = "backupProtectionLastBackupAt";
  static constexpr const char* kLastBackupFile = "backupProtectionLastBackupFile";
  static constexpr const char* kLastBackupSha256 = "backupProtectionLastBackupSha256";
  static constexpr const char* kLastVerifiedAt = "backupProtectionLastVerifiedAt";
  static constexpr const char* kLastVerifiedFile = "backupProtectionLastVerifiedFile";
  static constexpr const char* kLastVerifiedSha256 = "backupProtectionLastVerifiedSha256";
  static constexpr const char* kLastVerificationSuccess = "backupProtectionLastVerificationSuccess";
  static constexpr const char* kLastVerificationMessage = "backupProtectionLastVerificationMessage";

  // Nothing for an unsuccessful result.
  static void recordBackup(IOSession& session, const BackupRunResult& result);
  // After every drill, successful or not; absent texts are left out.
  static void recordVerification(IOSession& session, const RestoreDrillResult& result);
};

}  // namespace nivra::vaultkeep
