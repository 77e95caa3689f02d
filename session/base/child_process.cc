#include "session/base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "session/base/errors.h"

extern char** environ;

namespace nivra {

struct ChildProcess::Group {
  std::mutex mu;
  pid_t pid = -1;
  bool reaped = false;

  void signal(int sig) {
    std::lock_guard<std::mutex> lock(mu);
    // The group's id is the child's pid, which cannot be reused before it is reaped.
    if (reaped || pid <= 0) return;
    if (::kill(-pid, sig) != 0 && errno == ESRCH) ::kill(pid, sig);  // it left the group
  }
};

namespace {

// Everything the child needs, made before fork(): between fork() and exec the child
// makes only async-signal-safe calls and touches no lock or allocator.
struct Launch {
  std::vector<std::string> argStore;
  std::vector<char*> argv;
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  std::vector<std::string> candidates;  // the paths tried in order
  std::string workDir;
  std::vector<int> sources;  // become the child's 0, 1, 2, 3, ...
  int reportFd = -1;         // exec failure: the errno goes here
  pid_t parent = -1;
  int maxFd = 1024;
};

// How often waitFor() looks: soon at first, for the programs that end at once.
constexpr int64_t kFirstLookNanos = 1000000;
constexpr int64_t kMaxLookNanos = 20000000;

std::string errnoText(int e) { return std::strerror(e); }

IoError cannotRun(const std::string& program, const std::string& reason) {
  return IoError("Cannot run program \"" + program + "\": " + reason);
}

// Owns descriptors the parent opened for the child.
class FdList {
 public:
  ~FdList() { closeAll(); }
  int add(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  // Forgets the descriptors without closing them.
  void release() { fds_.clear(); }
  void closeAll() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
};

int openFor(const std::string& program, const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw cannotRun(program, "Unable to open " + path + ": " + errnoText(errno));
  return fd;
}

std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : changes) replaced = replaced || key == name;
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const auto& [key, value] : changes) env.push_back(key + "=" + value);
  return env;
}

std::string pathOf(const std::vector<std::string>& env) {
  for (const std::string& e : env) {
    if (e.rfind("PATH=", 0) == 0) return e.substr(5);
  }
  return "/bin:/usr/bin";
}

// The files execvp() would try for `name`, without running a shell for any of them.
std::vector<std::string> candidatesFor(const std::string& name, bool searchPath,
                                       const std::vector<std::string>& env) {
  if (!searchPath || name.find('/') != std::string::npos) return {name};
  std::vector<std::string> out;
  std::string path = pathOf(env);
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out.push_back((dir.empty() ? "." : dir) + "/" + name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

[[noreturn]] void report(int fd, int error) {
  ssize_t ignored = ::write(fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// Every descriptor from `from` up is closed when the program starts.
void closeOnExecFrom(int from, int maxFd) {
  if (::syscall(SYS_close_range, from, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) == 0) return;
  for (int fd = from; fd < maxFd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The child's side, from fork() to exec.
[[noreturn]] void runChild(const Launch& l) {
  int reportFd = l.reportFd;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report(reportFd, errno);
  // We may have ended before the signal was set: then it will never come.
  if (::getppid() != l.parent) ::_exit(127);
  ::setpgid(0, 0);
  // Our handlers must not run here, and what we ignore the program must not: every
  // disposition to its default before anything is unblocked.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // First every source above the range it goes to, so that no dup2() overwrites a
  // source still to be placed; then each into its place.
  const int count = static_cast<int>(l.sources.size());
  int high[ChildProcess::kMaxPassFds + 3];
  for (int i = 0; i < count; ++i) {
    high[i] = ::fcntl(l.sources[i], F_DUPFD_CLOEXEC, count);
    if (high[i] < 0) report(reportFd, errno);
  }
  int highReport = ::fcntl(reportFd, F_DUPFD_CLOEXEC, count);
  if (highReport < 0) report(reportFd, errno);
  reportFd = highReport;
  for (int i = 0; i < count; ++i) {
    if (::dup2(high[i], i) < 0) report(reportFd, errno);
  }
  closeOnExecFrom(count, l.maxFd);
  if (!l.workDir.empty() && ::chdir(l.workDir.c_str()) != 0) report(reportFd, errno);

  int error = ENOENT;
  bool denied = false;
  for (const std::string& path : l.candidates) {
    ::execve(path.c_str(), l.argv.data(), l.envp.data());
    if (errno == EACCES) {
      denied = true;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      error = errno;
      break;
    }
  }
  if (denied && error == ENOENT) error = EACCES;
  report(reportFd, error);
}

// `program` as run: a relative path with a "/" made absolute from our working
// directory, which the child leaves for `workDir`.
std::string fromOurDirectory(const std::string& program) {
  if (program.empty() || program[0] == '/' || program.find('/') == std::string::npos) {
    return program;
  }
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return program;
  return std::string(cwd) + "/" + program;
}

// The wait status; nothing when the child cannot be waited for (already reaped).
std::optional<int> reapBlocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

}  // namespace

std::string ExitStatus::text() const {
  if (exited) return "exit status " + std::to_string(code);
  if (signal == 0) return "unknown status";
  return "signal " + std::to_string(signal);
}

ExitStatus ExitStatus::fromWaitStatus(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

ChildProcess::ChildProcess(const Options& o)
    : clock_(o.clock), sleeper_(o.sleeper), group_(std::make_shared<Group>()) {
  if (o.argv.empty()) throw ArgumentError("no program to run");
  if (o.passFds.size() > kMaxPassFds) throw ArgumentError("too many descriptors to pass");
  const std::string& program = o.argv[0];
  program_ = program;
  Launch l;
  l.argStore = o.argv;
  l.argStore[0] = fromOurDirectory(program);
  for (std::string& a : l.argStore) l.argv.push_back(a.data());
  l.argv.push_back(nullptr);
  l.envStore = environmentWith(o.env);
  for (std::string& e : l.envStore) l.envp.push_back(e.data());
  l.envp.push_back(nullptr);
  l.candidates = candidatesFor(l.argStore[0], o.searchPath, l.envStore);
  l.workDir = o.workDir;
  l.parent = ::getpid();
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    l.maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  }

  FdList childSide;  // closed in the parent once the child has its copies
  int pipeRead = -1;
  l.sources.push_back(childSide.add(openFor(program, "/dev/null", O_RDONLY)));
  switch (o.stdoutTo) {
    case Output::kNull:
      l.sources.push_back(childSide.add(openFor(program, "/dev/null", O_WRONLY)));
      break;
    case Output::kFile:
      l.sources.push_back(
          childSide.add(openFor(program, o.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC)));
      break;
    case Output::kPipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) throw cannotRun(program, "pipe: " + errnoText(errno));
      pipeRead = fds[0];
      l.sources.push_back(childSide.add(fds[1]));
      break;
    }
  }
  FdList parentSide;  // our end of the output pipe, until the child runs
  if (pipeRead >= 0) parentSide.add(pipeRead);
  l.sources.push_back(childSide.add(
      o.stderrPath.empty() ? openFor(program, "/dev/null", O_WRONLY)
                           : openFor(program, o.stderrPath, O_WRONLY | O_CREAT | O_TRUNC)));
  for (int fd : o.passFds) l.sources.push_back(fd);

  int reportPipe[2];
  if (::pipe2(reportPipe, O_CLOEXEC) != 0) throw cannotRun(program, "pipe: " + errnoText(errno));
  childSide.add(reportPipe[1]);
  l.reportFd = reportPipe[1];
  pid_t pid = ::fork();
  if (pid == 0) runChild(l);
  int forkError = errno;
  childSide.closeAll();
  if (pid < 0) {
    ::close(reportPipe[0]);
    throw cannotRun(program, "fork: " + errnoText(forkError));
  }
  // Also here, so that the group exists before anyone may signal it.
  ::setpgid(pid, pid);
  int childError = 0;
  ssize_t n;
  do {
    n = ::read(reportPipe[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  ::close(reportPipe[0]);
  if (n > 0) {
    reapBlocking(pid);
    throw cannotRun(program, errnoText(childError));
  }
  pid_ = pid;
  group_->pid = pid;
  std::shared_ptr<Group> group = group_;
  cleanup_ = ExitCleanup::add("child process " + program, [group] { group->signal(SIGKILL); });
  if (pipeRead >= 0) {
    out_ = pipeRead;
    parentSide.release();
  }
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    kill();
    try {
      wait();
    } catch (...) {
      // Never from a destructor.
    }
  }
  closeOutput();
}

void ChildProcess::closeOutput() {
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

size_t ChildProcess::read(char* buffer, size_t size) {
  if (out_ < 0) return 0;
  for (;;) {
    ssize_t n = ::read(out_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) {
      throw IoError("Unable to read the output of " + program_ + ": " + errnoText(errno));
    }
  }
}

std::optional<size_t> ChildProcess::readFor(char* buffer, size_t size,
                                            std::chrono::milliseconds timeout) {
  if (out_ < 0) return 0;
  struct pollfd p {};
  p.fd = out_;
  p.events = POLLIN;
  int ms = static_cast<int>(std::min<int64_t>(std::max<int64_t>(timeout.count(), 0), 1 << 30));
  int rc = ::poll(&p, 1, ms);
  if (rc < 0 && errno != EINTR) {
    throw IoError("Unable to wait for the output of " + program_ + ": " + errnoText(errno));
  }
  if (rc <= 0) return std::nullopt;
  return read(buffer, size);
}

void ChildProcess::signal(int sig) {
  if (!status_) group_->signal(sig);
}

void ChildProcess::kill() { signal(SIGKILL); }

ExitStatus ChildProcess::wait() {
  if (status_) return *status_;
  closeOutput();
  // Waits without reaping first: until it is reaped, the pid (the group's id) cannot
  // be reused, so the clean-up never signals a stranger.
  siginfo_t info {};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  return reap();
}

std::optional<ExitStatus> ChildProcess::poll() {
  if (status_) return status_;
  siginfo_t info {};  // si_pid stays 0 while the child runs
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0 && info.si_pid == 0) return std::nullopt;
  // Ended, or it cannot be waited for: either way nothing more will come of it.
  return reap();
}

std::optional<ExitStatus> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
  const int64_t start = clock_->nanoTime();
  const int64_t limit = std::numeric_limits<int64_t>::max() / 1000000;
  const int64_t span = std::clamp<int64_t>(timeout.count(), 0, limit) * 1000000;
  const int64_t deadline = start > std::numeric_limits<int64_t>::max() - span
                               ? std::numeric_limits<int64_t>::max()
                               : start + span;
  int64_t look = kFirstLookNanos;
  for (;;) {
    if (std::optional<ExitStatus> status = poll()) return status;
    int64_t left = deadline - clock_->nanoTime();
    if (left <= 0) return std::nullopt;
    if (!sleeper_->park(std::min(left, look))) {
      ThreadInterrupts::interrupt(std::this_thread::get_id());  // keep the mark
      return std::nullopt;
    }
    look = std::min(look * 2, kMaxLookNanos);
  }
}

ExitStatus ChildProcess::reap() {
  {
    std::lock_guard<std::mutex> lock(group_->mu);
    group_->reaped = true;
  }
  cleanup_.release();
  std::optional<int> status = reapBlocking(pid_);
  status_ = status ? ExitStatus::fromWaitStatus(*status) : ExitStatus{};
  return *status_;
}

}  // namespace nivra
