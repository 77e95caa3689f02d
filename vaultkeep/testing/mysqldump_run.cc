/*
 * Runs mysqldump once against a test server and measures it. runMysqldump finds the program with
 * findOnPath, puts the password in an option file in a private directory, starts the child and
 * waits for it. A guard removes that directory on return or throw, so the error log is read into
 * the result first. A failing exit status is returned, not thrown, so callers must check it.
 */
#include "vaultkeep/testing/mysqldump_run.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "session/base/errors.h"
#include "session/base/io_util.h"
#include "session/base/system_properties.h"
#include "session/base/temp_files.h"
#include "vaultkeep/backup/backup_execution.h"

namespace nivra::vaultkeep::testing {

std::string clientOptionFile(const std::string& password) {
  return BackupExecution::optionFileText(password);
}

std::string findOnPath(const std::string& name) {
  std::string path = environmentVariable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  // The bound includes size() so that an empty last entry is still visited: for "/bin:" the second
  // pass starts at 5, the length, and gives "".
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    // An empty PATH entry means the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    // Directories usually have the execute bit too, so access() alone would accept one with this
    // name.
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

DumpRun runMysqldump(const MariaDbServer& server, const std::string& database,
                     const std::string& outputPath, std::chrono::milliseconds timeout) {
  std::string program = findOnPath("mysqldump");
  if (program.empty()) throw IoError("mysqldump is not on PATH (Debian package mariadb-client)");
  std::string dir = TempFiles::createDirectory(TempFiles::systemTempDir(), "nivra-mysqldump-");
  // Declared before the child process, so it is destroyed after it.
  struct Cleanup {
    std::string dir;
    ~Cleanup() { TempFiles::removeTree(dir); }
  } cleanup{dir};

  std::string options = TempFiles::createFile(dir, "client-", ".cnf");  // 0600
  {
    // The inner block closes the file before the child is started.
    std::ofstream out(options, std::ios::trunc);
    out << clientOptionFile(server.password);
    if (!out.flush()) throw IoError("Unable to write " + options);
  }
  ChildProcess::Options dump;
  // MySQL clients accept --defaults-extra-file only as the first option. With -f the dump goes on
  // after an SQL error.
  dump.argv = {program, "--defaults-extra-file=" + options, "-f", "-h" + server.host,
               "-P" + std::to_string(server.port), "-u" + server.user, "--databases", database};
  dump.workDir = dir;
  dump.stdoutTo = ChildProcess::Output::kFile;
  dump.stdoutPath = outputPath;
  dump.stderrPath = dir + "/stderr.log";

  DumpRun run;
  auto started = std::chrono::steady_clock::now();
  ChildProcess process(dump);
  std::optional<ExitStatus> status = process.waitFor(timeout);
  if (!status) {
    // Killed before throwing, so that a late dump does not keep writing to outputPath.
    process.kill();
    throw TimeoutError("mysqldump of " + database + " ran longer than " +
                       std::to_string(timeout.count()) + " ms");
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.status = *status;
  run.errorOutput = IOUtil::readFile(dump.stderrPath);
  std::error_code ec;
  auto size = std::filesystem::file_size(outputPath, ec);
  // file_size returns the largest value on error, which must not pass for a size.
  run.bytes = ec ? 0 : static_cast<uint64_t>(size);
  return run;
}

}  // namespace nivra::vaultkeep::testing
