/*
 * Starts a child with posix_spawn and follows it until it is reaped. The constructor prepares file
 * actions, signal attributes, argv and environment, then spawns; from then on poll() and kill()
 * are the two places that call waitpid. Both store the result in status_, and once it is set no
 * further system call uses pid_, because the kernel may give a reaped number to another process.
 * Nothing here locks, so callers on several threads must serialise their calls.
 */
#include "testhost/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "session/base/errors.h"

extern char** environ;

namespace nivra::testhost {

std::string ExitStatus::text() const {
  return exited ? "exit " + std::to_string(code) : "signal " + std::to_string(signal);
}

namespace {

// Owns the spawn attribute objects for the length of one spawn.
struct SpawnParts {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnParts() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

void check(int rc, const char* what) {
  if (rc != 0) throw IoError(std::string(what) + ": " + std::strerror(rc));
}

// Inherited variables named in `extra` are left out before the new ones are appended, so they do
// not appear beside the old value: with PATH=/bin inherited and PATH=/opt/bin given, only the
// latter remains.
std::vector<std::string> mergedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> overrides(extra.begin(), extra.end());
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (overrides.count(name) == 0) out.push_back(entry);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn returns. The
// closing null marks the end of the array for exec.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

ExitStatus statusOf(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

}  // namespace

ProgramProcess::ProgramProcess(const SpawnOptions& launch) {
  std::error_code ec;
  // Resolved against our own directory, since the chdir action below would make a relative path
  // mean something else in the child.
  std::string exe = std::filesystem::absolute(launch.executable, ec).string();
  if (ec || ::access(exe.c_str(), X_OK) != 0) {
    throw IoError("not an executable program: " + launch.executable);
  }
  SpawnParts parts;
  check(posix_spawn_file_actions_addopen(&parts.actions, 0, "/dev/null", O_RDONLY, 0), "stdin");
  check(posix_spawn_file_actions_addopen(&parts.actions, 1, launch.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600),
        "stdout");
  check(posix_spawn_file_actions_addopen(&parts.actions, 2, launch.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600),
        "stderr");
  // File actions run in the order added, so this closes everything from descriptor 3 upward after
  // the three opens.
  check(posix_spawn_file_actions_addclosefrom_np(&parts.actions, 3), "closefrom");
  if (!launch.workDir.empty()) {
    check(posix_spawn_file_actions_addchdir_np(&parts.actions, launch.workDir.c_str()), "chdir");
  }
  // Blocked and ignored signals survive exec, so without an empty mask and default handling the
  // child could miss a SIGTERM sent by signal().
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  check(posix_spawnattr_setsigmask(&parts.attr, &none), "sigmask");
  check(posix_spawnattr_setsigdefault(&parts.attr, &defaults), "sigdefault");
  check(posix_spawnattr_setpgroup(&parts.attr, 0), "pgroup");
  check(posix_spawnattr_setflags(&parts.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                  POSIX_SPAWN_SETPGROUP),
        "flags");

  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = mergedEnvironment(launch.env);
  std::vector<char*> argvp = pointers(argv);
  std::vector<char*> envp = pointers(env);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &parts.actions, &parts.attr, argvp.data(), envp.data());
  // posix_spawn returns the error number instead of setting errno. Throwing here skips the
  // destructor, and there is no child to reap.
  if (rc != 0) throw IoError("cannot start " + exe + ": " + std::strerror(rc));
  pid_ = pid;
}

ProgramProcess::~ProgramProcess() {
  if (!poll()) kill();
}

std::optional<ExitStatus> ProgramProcess::poll() {
  if (status_) return status_;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = statusOf(raw);
  } else if (r < 0) {
    // Reaped elsewhere or gone: nothing more to wait for.
    status_ = ExitStatus{};
    // A number no real signal has: success() is false and text() gives "signal -1".
    status_->signal = -1;
  }
  return status_;
}

std::optional<ExitStatus> ProgramProcess::waitFor(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto s = poll()) return s;
    // Checked after poll(), so a zero timeout still looks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ProgramProcess::signal(int sig) {
  if (!poll()) ::kill(pid_, sig);
}

ExitStatus ProgramProcess::kill() {
  if (auto s = poll()) return *s;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? statusOf(raw) : ExitStatus{false, 0, SIGKILL};
  return *status_;
}

}  // namespace nivra::testhost
