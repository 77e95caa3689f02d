// One run of an external program, without a shell:
//
//   ChildProcess::Options o;
//   o.argv = {"mysqldump", "-f", "--databases", "blog"};
//   o.searchPath = true;                 // argv[0] looked up on $PATH
//   o.stdoutTo = ChildProcess::Output::kPipe;
//   o.stderrPath = errorFile;
//   o.passFds = {optionPipe};            // the child's descriptor 3
//   ChildProcess child(o);               // IoError "Cannot run program \"mysqldump\": <reason>"
//   while (size_t n = child.read(buffer, sizeof buffer)) store(buffer, n);
//   ExitStatus status = child.wait();
//
// The child gets the arguments as given, our environment with `env` added or
// replacing, `workDir` (else ours), stdin from /dev/null, stdout to a pipe we read,
// to a file or to /dev/null, stderr to a file or /dev/null, the descriptors of
// `passFds` as its 3, 4, ..., and no other descriptor of ours; every signal's
// disposition and the signal mask are back to their defaults. A program named by a
// relative path with a "/" is found from our working directory, not from `workDir`,
// and gets that path made absolute as its argv[0].
//
// It never outlives us: it runs in a process group of its own (its pid); while it
// runs, an ExitCleanup registration kills that group (SIGTERM and the host hanging
// up end the process through ExitCleanup::runAll); and it has the parent-death
// signal SIGKILL, so a kill -9 of this process ends it too. Linux sends that signal
// when the *thread* that started the child ends: start children on a thread that
// lives at least as long as they do. It is always reaped: by wait(), by poll() or
// waitFor() once it has ended, or by the destructor, which kills the group of a
// child still running first.
//
// waitFor() measures its time-out with the Options' Clock and waits with their
// Sleeper, so tests can drive it with fake time.
//
// One thread at a time uses a ChildProcess; only the clean-up registration runs
// elsewhere.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/base/clock.h"
#include "session/base/exit_cleanup.h"

namespace nivra {

// How a child process ended.
struct ExitStatus {
  bool exited = false;  // by exit(); otherwise by `signal`
  int code = 0;
  int signal = 0;
  bool success() const { return exited && code == 0; }
  // "exit status 2", "signal 9" ("unknown status" when it could not be waited for).
  std::string text() const;
  // From a waitpid() status.
  static ExitStatus fromWaitStatus(int status);
};

class ChildProcess {
 public:
  enum class Output { kNull, kPipe, kFile };
  static constexpr size_t kMaxPassFds = 16;

  struct Options {
    std::vector<std::string> argv;  // argv[0] is the program
    bool searchPath = false;        // find argv[0] on $PATH when it has no "/"
    std::vector<std::pair<std::string, std::string>> env;  // added to / replacing ours
    std::string workDir;            // "": ours
    Output stdoutTo = Output::kNull;
    std::string stdoutPath;         // for Output::kFile: created or truncated, mode 0600
    std::string stderrPath;         // "": /dev/null; else created or truncated, mode 0600
    std::vector<int> passFds;       // become the child's 3, 4, ... (ours stay open)
    Clock* clock = &Clock::system();        // for waitFor()
    Sleeper* sleeper = &Sleeper::system();  // for waitFor()
  };

  // Starts the program. IoError "Cannot run program \"<argv[0]>\": <reason>" when it
  // cannot be started (the child, if one was made, is reaped); ArgumentError for an
  // empty argv.
  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The read end of the output pipe (Output::kPipe), -1 otherwise or after wait().
  int stdoutFd() const { return out_; }

  // Up to `size` bytes of the output pipe; 0 at its end. IoError on a read failure.
  size_t read(char* buffer, size_t size);
  // The same, waiting at most `timeout` for something to read: nothing when no byte
  // came in time.
  std::optional<size_t> readFor(char* buffer, size_t size, std::chrono::milliseconds timeout);

  // `sig` to the child's process group (to the child alone when it has left the
  // group); nothing once it was reaped.
  void signal(int sig);
  // signal(SIGKILL).
  void kill();
  // Closes our end of the output pipe, waits for the child to end and reaps it. A
  // second call returns the same status.
  ExitStatus wait();
  // Without waiting: the status once the child has ended (reaping it), nothing while
  // it runs. The output pipe stays readable.
  std::optional<ExitStatus> poll();
  // poll(), again and again for up to `timeout`: nothing when the child still runs
  // then. An interruption of the waiting thread (ThreadInterrupts) ends the wait
  // early with nothing and keeps the thread's mark.
  std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);

 private:
  struct Group;  // what the clean-up registration shares with us

  // Marks the ended child reaped (no more signals to its group) and reaps it.
  ExitStatus reap();
  void closeOutput();

  std::string program_;
  Clock* clock_;
  Sleeper* sleeper_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::shared_ptr<Group> group_;
  ExitCleanup::Registration cleanup_;
  std::optional<ExitStatus> status_;
};

}  // namespace nivra
