// One dump of the blog's database into a temporary file under the working
// directory's tmp/: MySQL's dump program run without a shell as
//   mysqldump [--defaults-extra-file=<option file>] -f -h<host> -P<port> -u<user>
//             --databases <database>
// (an empty host or user is left out rather than passed as a bare option). The
// database password travels only in that owner-only option file, removed as soon as
// the dump ends. The output is stored as DumpFileWriter says, encrypted on the way
// when the backup password is not blank.
//
// A dump that cannot start, ends with a non-zero status or by a signal, or writes
// nothing fails with an error and leaves no file behind. The program is "mysqldump"
// from the search path, else the copy this executable carries under
// "/lib/<platform folder>/mysqldump", extracted to tmp/<platform folder>/mysqldump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivra::vaultkeep {

// The dump: the temporary file (plain, or "<plain path>.encrypted"), the MD5 of the
// plain text, and the figures change detection uses.
struct BackupFileInfo {
  std::string file;
  std::string md5;
  uint64_t plainLength = 0;
  std::string storedSha256;
  bool encrypted = false;
  std::optional<std::string> backupPassword;  // the key of an encrypted file
};

class BackupExecution {
 public:
  static constexpr const char* kProgramName = "mysqldump";

  // IoError when the program cannot run or fails; ArgumentError for a database name
  // that is empty or begins with "-".
  static BackupFileInfo dumpToFile(const std::optional<std::string>& user, int port,
                                   const std::optional<std::string>& host,
                                   const std::optional<std::string>& dbName,
                                   const std::optional<std::string>& dbPassword,
                                   const std::optional<std::string>& backupPassword);

  // The program to run: "mysqldump" when it can be started from the search path,
  // else the extracted copy's path.
  static std::string getBinFile();
  static bool testMysqlDumpInstalled();
  // Copies an embedded resource to `target` (parents created) in 1024-byte chunks;
  // nothing when the resource does not exist; a write failure is logged.
  static void copyInternalFileTo(const std::string& resourcePath, const std::string& target);

  // The argument list after the program, as run.
  static std::vector<std::string> dumpArguments(const std::optional<std::string>& optionFile,
                                                const std::optional<std::string>& host, int port,
                                                const std::optional<std::string>& user,
                                                const std::string& dbName);
  // The option file's text: a [client] section with the password quoted so the
  // program reads it back unchanged.
  static std::string optionFileText(const std::string& password);
};

}  // namespace nivra::vaultkeep
