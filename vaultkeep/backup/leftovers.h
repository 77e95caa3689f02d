// What runs of this program that were killed (kill -9, a crash) left behind, removed
// later: the dump's temporary files in tmp/ at start-up, and staging copies of
// backups in the backup folder at the start of each backup run (the folder is a
// setting kept by the host, so start-up cannot know it). Only our own names are
// touched, never a finished backup or anyone else's file:
//   tmp/:           temp??????.sql, temp??????.sql.encrypted, mysqldump-??????.cnf,
//                   mysqldump-??????.err (each ? a letter or digit, as TempFiles makes
//                   them), <db>_<yyyyMMddHHmmss>_<32 hex digits>.sql (an SQL export
//                   being sent) and <platform folder>/mysqldump.part;
//   backup folder:  <db>_<yyyyMMddHHmmss>_<32 hex digits>.sql[.encrypted].part.
// A file another live process is still writing is left alone: a staging copy while
// its writer holds its lock, and everything in a tmp/ another live vaultkeep uses.
#pragma once

#include <string>
#include <vector>

namespace nivra::vaultkeep {

class Leftovers {
 public:
  // At start-up, before any dump: removes the leftovers in `tmpDir` unless another
  // live vaultkeep uses that folder, and from then on marks it as used by this
  // process. Returns the paths removed.
  static std::vector<std::string> sweepTmp(const std::string& tmpDir);
  // Removes the staging copies in `dir` that no live process is writing. Returns the
  // paths removed; a folder that cannot be listed gives none.
  static std::vector<std::string> sweepBackupFolder(const std::string& dir);

  static bool isDumpTempName(const std::string& name);
  static bool isBackupStagingName(const std::string& name);
  // The name of a plain backup file, as an SQL export in tmp/ is named.
  static bool isSqlExportName(const std::string& name);
};

}  // namespace nivra::vaultkeep
