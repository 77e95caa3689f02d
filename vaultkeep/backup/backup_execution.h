// One dump of the blog's database into a temporary file under the working
// directory's tmp/: MySQL's dump program run without a shell (ChildProcess) as
//   mysqldump [--defaults-extra-file=/dev/fd/3] -f -h<host> -P<port> -u<user>
//             --databases <database>
// (an empty host or user is left out rather than passed as a bare option). The
// database password travels only in that option file, a pipe we fill before the
// program starts: it never rests on disk. The output is stored as DumpFileWriter
// says, encrypted on the way when the run encrypts (BackupEncryption).
//
// A dump that cannot start, ends with a non-zero status or by a signal, writes
// nothing, or writes nothing for DumpStall's time (then it is stopped) fails with an
// error and leaves no file behind. The program dies with us, and the temporary files
// (dump, error output) are removed on every way out but kill -9 (Leftovers sweeps
// those at the next start). The program is "mysqldump" from the search path, else
// the copy this executable carries under "/lib/<platform folder>/mysqldump",
// extracted to tmp/<platform folder>/mysqldump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/base/temp_files.h"
#include "vaultkeep/backup/backup_encryption.h"
#include "vaultkeep/backup/database_target.h"

namespace nivra::vaultkeep {

// The dump: the temporary file (plain, or "<plain path>.encrypted"), the MD5 of the
// plain text, the figures change detection uses, and the run's encryption it was
// stored with.
struct BackupFileInfo {
  std::string file;
  std::string md5;
  uint64_t plainLength = 0;
  std::string storedSha256;
  BackupEncryption encryption;
  // Removes `file` unless it was stored (moved away) first, also when the process
  // ends while the run goes on.
  TempFileGuard guard;
};

class BackupExecution {
 public:
  static constexpr const char* kProgramName = "mysqldump";

  // IoError when the program cannot run, fails or stalls; ArgumentError for a
  // database name that is empty or begins with "-", or a stall setting that is not a
  // positive integer.
  static BackupFileInfo dumpToFile(const DatabaseTarget& target,
                                   const BackupEncryption& encryption);

  // The program to run: "mysqldump" when it can be started from the search path,
  // else the extracted copy's path.
  static std::string getBinFile();
  static bool testMysqlDumpInstalled();
  // Copies an embedded resource to `target` (parents created) in 1024-byte chunks;
  // nothing when the resource does not exist; a write failure is logged.
  static void copyInternalFileTo(const std::string& resourcePath, const std::string& target);

  // The argument list after the program, as run (the password goes in `optionFile`).
  static std::vector<std::string> dumpArguments(const DatabaseTarget& target,
                                                const std::optional<std::string>& optionFile);
  // The option file's text: a [client] section with the password quoted so the
  // program reads it back unchanged.
  static std::string optionFileText(const std::string& password);
};

}  // namespace nivra::vaultkeep
