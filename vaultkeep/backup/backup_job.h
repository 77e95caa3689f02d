// One backup run of the blog's database through the host:
//   backup()                         dump, change detection against the backup
//                                    directory, storage under a fresh name, retention
//   backupThenStoreToPrivateStore()  the same, then hands a new file to the host's
//                                    private storage (without waiting)
//   runBackup()                      reads the settings, runs one of the above, records
//                                    the history entry and the evidence; never raises
//   exportSql()                      a plain dump for the SQL export, or the backup of a
//                                    folder holding the same dump; stores nothing there
// Runs of one process take turns (BackupTurn): backup() and runBackup() each hold the
// turn, so a later run finds the file of an earlier one instead of storing the same
// dump again. runBackup() decides from the stored backup password whether the run
// encrypts (BackupEncryption), once; every step takes that decision. History updates are serialised by a lock of their own as well. A job
// keeps no state besides its session.
#pragma once

#include <optional>
#include <string>

#include "vaultkeep/backup/backup_encryption.h"
#include "vaultkeep/backup/backup_execution.h"
#include "vaultkeep/backup/database_target.h"
#include "vaultkeep/records/backup_config_values.h"
#include "vaultkeep/records/backup_run_result.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

struct BackupResultVO {
  std::string file;  // the backup now holding the dump: the new one, or a stored twin
  bool newFile = false;
  std::string dbName;
  std::optional<std::string> fileSha256;  // of `file`, when already known
};

// The file of an SQL export: a stored backup holding the same dump (newFile false),
// or the fresh dump under a backup name in the working directory's tmp/, removed
// when this ends (and when the process ends first).
struct SqlExportFile {
  std::string file;
  bool newFile = false;
  TempFileGuard guard;  // of the fresh dump
};

class BackupJob {
 public:
  static constexpr int kMaxHistory = 15;
  static constexpr const char* kScheduledSuccess = "Scheduled backup completed successfully";
  static constexpr const char* kScheduledFailure = "Backup error";
  static constexpr const char* kManualSuccess = "Manual backup completed successfully";
  static constexpr const char* kManualFailure = "Manual backup failed";
  static constexpr const char* kSkipped = "Backup skipped, no database changes detected";
  static constexpr const char* kEmptyFile = "Backup file not generated or size is 0";
  static constexpr const char* kUploadService = "uploadToPrivateService";

  explicit BackupJob(IOSession& session) : session_(session) {}

  // Raises on failure; retention runs whatever the outcome.
  BackupResultVO backup(const std::string& dir, const BackupEncryption& encryption);
  BackupResultVO backupThenStoreToPrivateStore(const std::string& dir,
                                               const BackupEncryption& encryption);
  BackupRunResult runBackup(bool upload, const std::string& successMessage,
                            const std::string& failurePrefix);
  // The scheduled run: upload on.
  BackupRunResult run();

  // A plain dump (no backup password) compared with the backups of `dir` as backup()
  // does, holding the turn. The dump is never stored in `dir` and no retention runs:
  // the export neither counts toward nor disturbs the folder's newest 20. Raises on
  // failure, leaving no temporary file.
  SqlExportFile exportSql(const std::string& dir);

  // Adds an entry at the front of the stored history (at most 15 kept), written as
  // HTML-safe JSON text. A read that fails or gets no answer, or stored text that is
  // not a JSON list, leaves the stored history as it is; every failure is logged
  // (severe) and changes nothing else.
  void recordBackupHistory(bool success, int32_t filesCount, const std::string& message);

 private:
  // The database the host's db.properties name.
  DatabaseTarget databaseTarget();
  // Stores the dump under a fresh name, unless a stored backup holds the same.
  BackupResultVO store(const std::string& dir, const std::string& dbName, BackupFileInfo& info);

  IOSession& session_;
};

}  // namespace nivra::vaultkeep
