// The backup directory and the files in it. A backup file is a regular file whose
// name ends with ".sql" or ".sql.encrypted", whatever database it holds; no other
// file of the directory is counted or deleted. Retention keeps the newest 20 by
// last-modified time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "session/base/display_format.h"
#include "vaultkeep/records/backup_config_values.h"

namespace nivra::vaultkeep {

class BackupFiles {
 public:
  static constexpr int kMaxKeepSize = 20;

  // By name only.
  static bool isSqlFile(const std::string& fileName);
  static bool isSqlEncryptedFile(const std::string& fileName);

  // "<db>_<yyyyMMddHHmmss local>_<32 hex digits>.sql", plus ".encrypted" for an
  // encrypted backup (BackupEncryption::encrypts()).
  static std::string buildSqlFileName(const std::string& dbName, bool encrypted);
  static std::string buildSqlFileName(const std::string& dbName, bool encrypted,
                                      std::chrono::system_clock::time_point when);

  // The default backup directory: the working directory + "/sql/".
  static std::string defaultBackupDir();
  // The configured backupFilePath, or the default when it is absent or empty.
  static std::string resolveBackupFilePath(const BackupConfigValues& values);

  // The backup files of a directory, in listing order (regular files only); empty
  // when it does not exist. IoError "Unable to list the backup folder <dir>: <reason>"
  // when it cannot be listed.
  static std::vector<std::string> list(const std::string& dir);
  static int32_t countSqlFiles(const std::string& dir);
  // Deletes all but the newest kMaxKeepSize backup files (stable sort by
  // modification time, oldest first). Failures are ignored.
  static void clearFile(const std::string& dir);

  // "<dir>/<name>" with repeated "/" collapsed.
  static std::string join(const std::string& dir, const std::string& name);
  // The name after the last "/".
  static std::string fileName(const std::string& path);
};

// The local time in a strftime format (the shared display format).
using nivra::formatLocalTime;

}  // namespace nivra::vaultkeep
