// The restore drill: proves that the newest backup can be restored, by restoring it
// into a scratch database of its own on the blog's MySQL server, checking the
// tables, dropping the scratch database again, and recording the outcome as
// evidence in the host's settings store. The live database is never written.
//
// run() never raises: every failure is `success` false with its text as `message`
//. It runs on the caller's thread and waits for the host with
// the session's synchronous calls. The backup is streamed: read in blocks (decrypted
// as it is read when encrypted), split as bytes, and each statement sent to the
// server as soon as it is complete, so memory stays bounded by the largest
// statement. Before the restore the drill connection takes mysqldump's own session
// settings (utf8mb4, FOREIGN_KEY_CHECKS=0, UNIQUE_CHECKS=0,
// SQL_MODE='NO_AUTO_VALUE_ON_ZERO', TIME_ZONE='+00:00'), which the splitter drops
// with the versioned comments that hold them in the dump.
//
// Once the scratch database exists, every failure drops it again (over a fresh
// connection when the drill's own one broke). Each drill has its own service,
// connection and scratch name, so drills may run at once; the clean-up of stale
// scratch databases never touches one younger than 24 hours.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vaultkeep/backup/backup_reader.h"
#include "vaultkeep/records/backup_config_values.h"
#include "vaultkeep/records/restore_drill_result.h"

namespace nivra {
class IOSession;
class Properties;
}  // namespace nivra
namespace nivra::dao {
class DriverConnection;
}

namespace nivra::vaultkeep {

// Stores the evidence of one drill.
class VerificationRecorder {
 public:
  virtual ~VerificationRecorder() = default;
  virtual void record(IOSession& session, const RestoreDrillResult& result) = 0;
};

class RestoreDrillService {
 public:
  static constexpr const char* kSuccess = "Restore drill completed successfully";
  static constexpr const char* kNoBackup = "No database backup is available for restore verification";
  static constexpr const char* kNoDatabaseSettings = "Database configuration is unavailable";
  static constexpr const char* kUrlRequired = "jdbcUrl is required";
  static constexpr const char* kUserRequired = "database user is required";
  static constexpr const char* kOnlyMysql = "Only MySQL JDBC URLs are supported by restore drill";
  static constexpr const char* kPasswordRequired =
      "Backup password is required to verify the encrypted backup";
  static constexpr const char* kNothingToRestore = "Backup contains no restorable SQL statements";
  static constexpr const char* kNoTables = "Restore drill produced no tables";
  static constexpr const char* kMissingCoreTable = "Restored backup is missing core table: ";
  static constexpr const char* kRecordFailed = "Failed to record restore verification evidence: ";
  static constexpr const char* kUrlPrefix = "jdbc:mysql://";
  // The session settings the restore runs under.
  static constexpr const char* kSessionSettings =
      "SET NAMES utf8mb4, FOREIGN_KEY_CHECKS = 0, UNIQUE_CHECKS = 0, "
      "SQL_MODE = 'NO_AUTO_VALUE_ON_ZERO', TIME_ZONE = '+00:00'";

  // Records into the host's settings (BackupProtectionRepository::recordVerification).
  RestoreDrillService();
  ~RestoreDrillService();

  RestoreDrillResult run(IOSession& session);

  // ---- the steps, for run() and the tests
  // The stored backupFilePath as it is, unless absent or blank: the default directory.
  static std::string resolveBackupPath(const BackupConfigValues& values);
  // The backup file (".sql" or ".sql.encrypted", regular) with the latest
  // modification time, the first listed among equals; StateError kNoBackup when the
  // directory is missing, cannot be listed or holds none.
  static std::string latestBackup(const std::string& dir);
  // SHA-256 of the file as stored; IoError when it cannot be read.
  static std::string sha256(const std::string& file);
  // The URL without its database ("jdbc:mysql://h:3306/blog?x=1" ->
  // "jdbc:mysql://h:3306/?x=1"; without a path a "/" is added); ArgumentError
  // kOnlyMysql for any other URL.
  static std::string serverJdbcUrl(const std::string& url);
  // Connects, cleans up, creates the scratch database, restores, checks and drops it;
  // fills the two counts of `result`.
  static void restoreAndVerify(const std::string& file, const std::optional<std::string>& backupPassword,
                               const Properties& properties, RestoreDrillResult& result);
  // The dump's bytes: decrypted with the password as stored for a ".sql.encrypted"
  // file (StateError kPasswordRequired when it is absent or blank), else as stored.
  static std::unique_ptr<BackupReader> backupReader(const std::string& file,
                                                    const std::optional<std::string>& backupPassword);
  // mysqldump's session settings on the connection.
  static void applySessionSettings(dao::DriverConnection& connection);
  // Splits the dump and runs what the statement policy allows, each statement as soon
  // as it is read; returns how many ran. StateError for an unsupported statement and
  // for a dump with nothing to run; the server's DbError for a refused statement;
  // IoError for a statement longer than `maxStatementBytes`.
  static int64_t executeDump(dao::DriverConnection& connection, BackupReader& dump,
                             size_t maxStatementBytes);
  // Tables of the scratch database; StateError kNoTables for none.
  static int32_t tableCount(dao::DriverConnection& connection, const std::string& database);
  // Rows of `log`, `user` and `website` together (the connection uses the scratch
  // database); StateError kMissingCoreTable + name for the first one missing.
  static int64_t verifyCoreTables(dao::DriverConnection& connection, const std::string& database);

  // The error's text, or the short name of its kind when it has none.
  static std::string errorText(const std::exception& error);

 private:
  std::unique_ptr<VerificationRecorder> recorder_;
};

}  // namespace nivra::vaultkeep
