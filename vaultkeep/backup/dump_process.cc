/*
 * Starts a program with posix_spawn, hands its standard output to the caller through a pipe and
 * collects its wait status. The constructor sets up the child's three standard streams and keeps
 * the pipe's read end; the caller then drains it with read() and calls wait() once. pid_ and out_
 * carry the state: -1 means already reaped or closed, which tells the destructor what is left to
 * clean up.
 */
#include "vaultkeep/backup/dump_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/base/errors.h"

extern char** environ;

namespace nivra::vaultkeep {
namespace {

// One MiB. The result of asking for it is not checked: if the system refuses, the pipe keeps its
// old size and works the same, with less room to run ahead.
constexpr int kPipeSize = 1 << 20;

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

pid_t spawn(const std::vector<std::string>& argv, bool searchPath, posix_spawn_file_actions_t* fa) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = searchPath ? posix_spawnp(&pid, args[0], fa, nullptr, args.data(), environ)
                      : posix_spawn(&pid, args[0], fa, nullptr, args.data(), environ);
  // posix_spawn returns the error number itself instead of setting errno, so the reason comes from
  // rc.
  if (rc != 0) {
    throw IoError("Cannot run program \"" + argv[0] + "\": " + std::strerror(rc));
  }
  return pid;
}

// Retries when a signal interrupts the wait. Returns -1 if there is no status to be had, which
// describeStatus() and succeeded() both treat as not successful.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

DumpProcess::DumpProcess(const std::vector<std::string>& argv, bool searchPath,
                         const std::string& errorOutputPath) {
  if (argv.empty()) throw ArgumentError("no program to run");
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 does not
  // inherit the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw IoError(std::string("Cannot create a pipe: ") + std::strerror(errno));
  }
  // A larger pipe lets the program run ahead while a chunk is being stored.
  ::fcntl(fds[0], F_SETPIPE_SZ, kPipeSize);
  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(fa.get(), fds[1], 1);
  posix_spawn_file_actions_addopen(fa.get(), 2, errorOutputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A constructor that throws gets no destructor call, so the pipe ends are closed here.
  try {
    pid_ = spawn(argv, searchPath, fa.get());
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  // The write end is closed by now. Held open here, it would keep read() from ever reporting the
  // end of the output.
  out_ = fds[0];
}

DumpProcess::~DumpProcess() {
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(pid_);
  }
}

size_t DumpProcess::read(char* buffer, size_t size) {
  if (out_ < 0) return 0;
  for (;;) {
    ssize_t n = ::read(out_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) {
      throw IoError(std::string("Unable to read the dump program's output: ") +
                    std::strerror(errno));
    }
  }
}

// The pipe is closed first: a program still writing then gets a broken pipe instead of blocking on
// a full one while this call waits for it.
int DumpProcess::wait() {
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
  if (pid_ <= 0) throw StateError("the dump program was already reaped");
  int status = reap(pid_);
  // Once reaped, the number may be given to another process, which the destructor must not kill.
  pid_ = -1;
  return status;
}

std::string DumpProcess::describeStatus(int status) {
  if (status < 0) return "unknown status";
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

bool DumpProcess::succeeded(int status) {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void DumpProcess::startAndEnd(const std::string& program, bool searchPath) {
  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(fa.get(), 2, "/dev/null", O_WRONLY, 0);
  // Even if the program has already ended, its process number stays reserved until reap(), so the
  // signal cannot hit a stranger.
  pid_t pid = spawn({program}, searchPath, fa.get());
  ::kill(pid, SIGTERM);
  reap(pid);
}

}  // namespace nivra::vaultkeep
