// A program started as a child process with posix_spawn (an argv vector, never a
// shell), in a given working directory, with stdin from /dev/null and stdout and
// stderr written to files. The child gets its own process group and no descriptor
// of ours beyond the three standard ones. It is always reaped: by waitFor(), kill(),
// or at the latest the destructor, which kills a child still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nivra::testhost {

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by `signal`
  int code = 0;
  int signal = 0;
  bool success() const { return exited && code == 0; }
  std::string text() const;  // "exit 0", "signal 9"
};

struct SpawnOptions {
  std::string executable;                 // made absolute before the child changes directory
  std::vector<std::string> args;          // after argv[0]
  std::vector<std::pair<std::string, std::string>> env;  // added to / replacing ours
  std::string workDir;
  std::string stdoutPath;
  std::string stderrPath;
};

class ProgramProcess {
 public:
  // IoError when the program cannot be started.
  explicit ProgramProcess(const SpawnOptions& launch);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reaps without blocking; the status once the child has ended.
  std::optional<ExitStatus> poll();
  // Waits up to `timeout` for the child to end.
  std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);
  // Sends a signal to the child (only while it has not been reaped).
  void signal(int sig);
  // SIGKILL, then reaps.
  ExitStatus kill();

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

}  // namespace nivra::testhost
