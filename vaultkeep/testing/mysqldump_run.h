// Runs MariaDB's dump program with the arguments vaultkeep gives it, as a reference:
//
//   mysqldump --defaults-extra-file=OPTIONS -f -h HOST -P PORT -u USER --databases NAME
//
// The password travels only in OPTIONS, the option text vaultkeep writes, here in a
// "[client]" option file of mode 0600 in a private temporary directory (vaultkeep
// itself hands it over through a pipe), removed with it when the dump ends; it is
// never on the command line. Standard output goes to `outputPath`; the error output is kept
// and returned. IoError when the program cannot be started, TimeoutError (after
// killing it) when it runs longer than `timeout`.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "session/base/child_process.h"
#include "vaultkeep/testing/mariadb_server.h"

namespace nivra::vaultkeep::testing {

struct DumpRun {
  ExitStatus status;
  std::string errorOutput;
  uint64_t bytes = 0;   // of the output file
  double seconds = 0;   // wall time from the start until the program was reaped
};

DumpRun runMysqldump(const MariaDbServer& server, const std::string& database,
                     const std::string& outputPath,
                     std::chrono::milliseconds timeout = std::chrono::hours(1));

// The option file's text for a password, exactly as vaultkeep writes it.
std::string clientOptionFile(const std::string& password);

// The path of `name` on $PATH, or "" when it is not there.
std::string findOnPath(const std::string& name);

}  // namespace nivra::vaultkeep::testing
