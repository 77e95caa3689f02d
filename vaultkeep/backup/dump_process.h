// One run of an external program without a shell: its standard input is the null
// device, its standard output a pipe the caller reads to the end, its error output a
// file (so it never blocks on it). The destructor kills and reaps a child that is
// still running.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace nivra::vaultkeep {

class DumpProcess {
 public:
  // `argv[0]` is the program: found on the search path when `searchPath`, else a
  // file path. IoError "Cannot run program \"<argv[0]>\": <reason>" when it cannot
  // be started.
  DumpProcess(const std::vector<std::string>& argv, bool searchPath,
              const std::string& errorOutputPath);
  ~DumpProcess();
  DumpProcess(const DumpProcess&) = delete;
  DumpProcess& operator=(const DumpProcess&) = delete;

  // Up to `size` bytes of the program's output; 0 at its end. IoError on failure.
  size_t read(char* buffer, size_t size);
  // Waits for the program to end (after its output ended) and returns its wait
  // status; once.
  int wait();

  // "exit status N" or "signal N".
  static std::string describeStatus(int status);
  static bool succeeded(int status);

  // Starts the program with no arguments and everything on the null device, asks it
  // to end at once and reaps it. IoError as above when it cannot be started.
  static void startAndEnd(const std::string& program, bool searchPath);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace nivra::vaultkeep
