/*
 * Runs real programs, mostly /bin/sh and /bin/sleep, through ChildProcess and checks what comes
 * out and what is left behind. The tests build their Options, often with shell(), start the child,
 * drain its pipe with readAll() and then call wait(); that order matters, because wait() closes
 * our end of the pipe. What the child cannot report itself is looked up from outside under /proc,
 * so these tests need Linux. The clean-up registrations are state shared between tests: the
 * fixture resets them around each one, which lets pendingCount() be compared with exact numbers.
 */
#include "session/base/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "session/base/errors.h"
#include "session/base/exit_cleanup.h"
#include "session/base/fd_util.h"
#include "session/base/test_util.h"
#include "session/base/testing/fake_time.h"

namespace nivra {
namespace {

using namespace std::chrono_literals;

// Reads until the pipe reports its end, which comes once no process holds the write end any more.
// A background process that inherited the child's output would therefore keep this call blocked
// after the child itself has ended.
std::string readAll(ChildProcess& child) {
  std::string out;
  char buf[4096];
  while (size_t n = child.read(buf, sizeof buf)) out.append(buf, n);
  return out;
}

// The "sh" after the script becomes $0, so the first of `args` arrives as $1. Without it the first
// argument would be swallowed as the shell's name.
ChildProcess::Options shell(const std::string& script, std::vector<std::string> args = {}) {
  ChildProcess::Options o;
  o.argv = {"/bin/sh", "-c", script, "sh"};
  for (auto& a : args) o.argv.push_back(std::move(a));
  o.stdoutTo = ChildProcess::Output::kPipe;
  return o;
}

// A process that no longer runs: gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (stat.empty()) return true;
  // The command name stands in parentheses and may itself hold a ")", so the last one counts. In
  // "42 (sleep) Z 1" it is at index 9, and the state letter two further on, at 11.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Polls for at least 10 seconds (2000 times 5 ms). This works for processes that are not our
// children, which waitpid() could not wait for.
bool waitUntilEnded(pid_t pid) {
  for (int i = 0; i < 2000 && !ended(pid); ++i) std::this_thread::sleep_for(5ms);
  return ended(pid);
}

// The fields after the command of /proc/<pid>/stat: state, ppid, pgrp, ...
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process must still have its stat file, so callers pass a child that has not been reaped.
  // Cutting after the last ")" keeps a command name with spaces from shifting the fields.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

// Ignores a signal for the length of a scope, as a parent that shields itself would.
class ScopedIgnore {
 public:
  // An ignored signal stays ignored across exec, whereas a handler is reset to the default.
  // Ignoring is thus the case in which the child would inherit our disposition unless it is put
  // back explicitly.
  explicit ScopedIgnore(int sig) : sig_(sig) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(sig_, &ignore, &before_);
  }
  ~ScopedIgnore() { ::sigaction(sig_, &before_, nullptr); }

 private:
  int sig_;
  struct sigaction before_ {};
};

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ExitCleanup::resetForTests(); }
  void TearDown() override { ExitCleanup::resetForTests(); }
  testutil::ScopedTempDir dir_;
};

TEST_F(ChildProcessTest, ArgumentsEnvironmentWorkingDirectoryAndNullInput) {
  testutil::ScopedEnv keep("NIVRA_CHILD_KEPT", "ours");
  testutil::ScopedEnv replaced("NIVRA_CHILD_REPLACED", "before");
  // `cat` has to end at once on the null input for "end" to be printed; with an input that stays
  // open the script would hang there. The quotes and the space in the arguments would come out
  // changed if another shell parsed them on the way.
  ChildProcess::Options o = shell(
      "printf '%s|%s|%s|%s|%s|' \"$1\" \"$2\" \"$NIVRA_CHILD_KEPT\" \"$NIVRA_CHILD_REPLACED\" "
      "\"$NIVRA_CHILD_ADDED\"; pwd; cat; echo end",
      {"two words", "a\"b'c"});
  o.env = {{"NIVRA_CHILD_REPLACED", "after"}, {"NIVRA_CHILD_ADDED", "new"}};
  o.workDir = dir_.path();
  ChildProcess child(o);
  EXPECT_EQ(readAll(child), "two words|a\"b'c|ours|after|new|" + dir_.path() + "\nend\n");
  ExitStatus status = child.wait();
  EXPECT_TRUE(status.success()) << status.text();
  EXPECT_EQ(child.wait().text(), "exit status 0");  // a second wait: the same status
}

TEST_F(ChildProcessTest, OutputAndErrorToFiles) {
  ChildProcess::Options o = shell("echo out; echo err >&2; exit 3");
  o.stdoutTo = ChildProcess::Output::kFile;
  o.stdoutPath = dir_.path() + "/out.txt";
  o.stderrPath = dir_.path() + "/err.txt";
  // Longer than the 4 bytes of "out\n", so a file opened without truncation would keep a tail of
  // the old text and fail the comparison below.
  testutil::writeWholeFile(o.stdoutPath, "old content that is longer");
  ChildProcess child(o);
  EXPECT_EQ(child.stdoutFd(), -1);
  ExitStatus status = child.wait();
  EXPECT_FALSE(status.success());
  EXPECT_EQ(status.text(), "exit status 3");
  EXPECT_EQ(testutil::readWholeFile(o.stdoutPath), "out\n");
  EXPECT_EQ(testutil::readWholeFile(o.stderrPath), "err\n");
  struct stat st {};
  // The mode is checked on the error file because the child's start creates that one; out.txt
  // already existed, and opening an existing file leaves its mode alone.
  ASSERT_EQ(::stat(o.stderrPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What each descriptor of a running child names, from our side. Right after it
// started the program's loader may briefly hold a library open as well.
std::map<int, std::string> descriptorsOf(pid_t pid) {
  std::map<int, std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    // With an error code, a descriptor closed between the listing and this look-up gives an empty
    // target instead of an exception.
    fds[std::stoi(e.path().filename().string())] = std::filesystem::read_symlink(e.path(), ec).string();
  }
  return fds;
}

TEST_F(ChildProcessTest, PassedDescriptorsAndNoOtherOfOurs) {
  int text[2];
  // Both ends are close-on-exec, so `cat` can read descriptor 3 only if passing it on clears that
  // flag for the child's copy.
  ASSERT_EQ(::pipe2(text, O_CLOEXEC), 0);
  // The short text fits in the pipe's buffer, so it can be written before there is a reader. Our
  // write end is then closed, or `cat` would never see the end of its input.
  writeFully(text[1], "[client]\npassword=\"x\"\n", "the pipe");
  ::close(text[1]);
  ChildProcess::Options o = shell("cat /dev/fd/3");
  o.passFds = {text[0]};
  ChildProcess passing(o);
  EXPECT_EQ(readAll(passing), "[client]\npassword=\"x\"\n");
  EXPECT_TRUE(passing.wait().success());

  const std::string marker = dir_.path() + "/not-for-the-child";
  int leaked = ::open(marker.c_str(), O_RDONLY | O_CREAT, 0600);  // not close-on-exec
  ASSERT_GE(leaked, 0);
  ChildProcess::Options sleeping;
  sleeping.argv = {"/bin/sleep", "100"};
  ChildProcess plain(sleeping);
  std::map<int, std::string> fds = descriptorsOf(plain.pid());
  // Indexing the map with a missing descriptor yields an empty string, so a closed 0, 1 or 2 fails
  // here too.
  for (int fd : {0, 1, 2}) EXPECT_EQ(fds[fd], "/dev/null") << fd;
  for (const auto& [fd, target] : fds) EXPECT_NE(target, marker) << "our descriptor " << fd;
  // The order of the list decides the numbers: the pipe becomes 3 and the marker file 4, whatever
  // their numbers are in this process.
  sleeping.passFds = {text[0], leaked};
  ChildProcess two(sleeping);
  fds = descriptorsOf(two.pid());
  EXPECT_EQ(fds[3].rfind("pipe:", 0), 0u) << fds[3];
  EXPECT_EQ(fds[4], marker);
  ::close(text[0]);
  ::close(leaked);
}

TEST_F(ChildProcessTest, SearchPathAndProgramsThatCannotRun) {
  ChildProcess::Options found;
  found.argv = {"true"};
  found.searchPath = true;
  EXPECT_TRUE(ChildProcess(found).wait().success());

  std::string plain = dir_.path() + "/not-executable";
  testutil::writeWholeFile(plain, "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  struct Case {
    const char* name;
    ChildProcess::Options options;
    std::string message;
  };
  ChildProcess::Options missing;
  missing.argv = {"nivra-no-such-program"};
  missing.searchPath = true;
  missing.env = {{"PATH", dir_.path() + ":/nonexistent"}};
  ChildProcess::Options notExecutable;
  // Mode 0644 has no execute bit at all, and exec refuses such a file even to root.
  notExecutable.argv = {plain};
  ChildProcess::Options missingDir;
  // The program itself exists here, so "No such file or directory" comes from the working
  // directory although the message names the program.
  missingDir.argv = {"/bin/true"};
  missingDir.workDir = dir_.path() + "/absent";
  ChildProcess::Options badErrorFile;
  badErrorFile.argv = {"/bin/true"};
  badErrorFile.stderrPath = dir_.path() + "/absent/err.txt";
  const Case cases[] = {
      {"not on the path", missing,
       "Cannot run program \"nivra-no-such-program\": No such file or directory"},
      {"not executable", notExecutable, "Cannot run program \"" + plain + "\": Permission denied"},
      {"missing working directory", missingDir,
       "Cannot run program \"/bin/true\": No such file or directory"},
      {"error file cannot be made", badErrorFile,
       "Cannot run program \"/bin/true\": Unable to open " + dir_.path() +
           "/absent/err.txt: No such file or directory"},
  };
  // When the constructor throws, the destructor does not run, so the constructor itself has to
  // reap a child it made. The waitpid() after the loop returns -1 only when this process has no
  // children; a zombie would give its pid and a running child 0.
  for (const Case& c : cases) {
    try {
      ChildProcess child(c.options);
      ADD_FAILURE() << c.name << ": started";
    } catch (const IoError& e) {
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
  EXPECT_EQ(ExitCleanup::pendingCount(), 0u);
  // Nothing of ours is left waiting to be reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(ChildProcessTest, OwnProcessGroupTimedReadsAndKill) {
  // `exec` replaces the shell, so the child's pid is that of `sleep` itself and no second process
  // holds the pipe open after the kill.
  ChildProcess child(shell("exec sleep 100"));
  std::vector<std::string> fields = statFields(child.pid());
  ASSERT_GE(fields.size(), 3u);
  EXPECT_EQ(fields[2], std::to_string(child.pid())) << "process group";
  char buf[16];
  EXPECT_EQ(child.readFor(buf, sizeof buf, 20ms), std::nullopt);
  child.kill();
  // Zero bytes mean the end of the output, now that the killed child's write end is gone; the
  // empty optional above meant that the time ran out with the pipe still open.
  EXPECT_EQ(child.readFor(buf, sizeof buf, 10s), std::optional<size_t>(0));
  EXPECT_EQ(child.wait().text(), "signal 9");
  EXPECT_EQ(ExitCleanup::pendingCount(), 0u);
}

TEST_F(ChildProcessTest, PollSignalsAndDispositionsOfItsOwn) {
  ScopedIgnore ours(SIGTERM);  // the program starts with the default all the same
  ChildProcess::Options o;
  o.argv = {"/bin/sleep", "100"};
  ChildProcess child(o);
  EXPECT_FALSE(child.poll()) << "it runs";
  child.signal(SIGTERM);
  std::optional<ExitStatus> ended = child.waitFor(60s);
  ASSERT_TRUE(ended) << "SIGTERM did not end it";
  EXPECT_EQ(ended->text(), "signal 15");
  child.signal(SIGTERM);  // reaped: nobody left to signal
  ASSERT_TRUE(child.poll());
  EXPECT_EQ(child.poll()->text(), "signal 15");
  EXPECT_EQ(ExitCleanup::pendingCount(), 0u);

  // Reaped by the timed wait, its output still there to read.
  ChildProcess ending(shell("echo left; exit 4"));
  // The child can end before anybody reads because its 5 bytes fit in the pipe's buffer. Output
  // larger than the buffer would block it, and the wait would run into its time-out.
  std::optional<ExitStatus> status = ending.waitFor(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), "exit status 4");
  EXPECT_EQ(readAll(ending), "left\n");
  EXPECT_EQ(ending.wait().text(), "exit status 4");
  EXPECT_EQ(ExitCleanup::pendingCount(), 0u);
}

TEST_F(ChildProcessTest, WaitForTakesItsTimeFromTheGivenClockAndSleeper) {
  nivra::testing::FakeClock clock;
  nivra::testing::FakeSleeper sleeper(clock);  // every park moves the clock on
  ChildProcess::Options o;
  o.argv = {"/bin/sleep", "100"};
  o.clock = &clock;
  o.sleeper = &sleeper;
  ChildProcess child(o);
  const int64_t start = clock.nanoTime();
  EXPECT_FALSE(child.waitFor(10s));
  // 10 s are 10,000,000,000 ns of fake time. Hardly any real time passes, so the real `sleep 100`
  // is still running afterwards. With parks of at most 20 ms, the wait takes at least 500 of them.
  EXPECT_EQ(clock.nanoTime() - start, 10000000000) << "the whole time-out, and no more";
  std::vector<int64_t> parks = sleeper.parks();
  ASSERT_FALSE(parks.empty());
  EXPECT_EQ(parks.front(), 1000000) << "a program that ends at once is seen at once";
  EXPECT_LE(*std::max_element(parks.begin(), parks.end()), 20000000);
  EXPECT_FALSE(child.poll()) << "it still runs";

  // An interruption ends the wait at its first park and stays marked.
  ThreadInterrupts::interrupt(std::this_thread::get_id());
  EXPECT_FALSE(child.waitFor(10s));
  // `parks` is a copy taken before the interruption, so one more entry means that the wait gave up
  // at its first park; the poll() in between added none.
  EXPECT_EQ(sleeper.parks().size(), parks.size() + 1);
  // Also clears the mark, which would otherwise stay on this thread and cut short a later wait.
  EXPECT_TRUE(ThreadInterrupts::takeInterrupted());
  child.kill();
  EXPECT_EQ(child.wait().text(), "signal 9");
}

TEST_F(ChildProcessTest, ARelativeProgramPathIsFoundFromOurDirectory) {
  std::filesystem::create_directories(dir_.path() + "/bin");
  std::filesystem::create_directories(dir_.path() + "/elsewhere");
  std::string script = dir_.path() + "/bin/say-where";
  // For a "#!" script the kernel gives the interpreter the path it was asked to run, so $0 shows
  // how the program was named to exec.
  testutil::writeWholeFile(script, "#!/bin/sh\nprintf '%s|' \"$0\"; pwd\n");
  ::chmod(script.c_str(), 0700);
  std::string here = std::filesystem::current_path().string();
  std::string relative = std::filesystem::relative(script, here).string();
  ASSERT_NE(relative.find('/'), std::string::npos) << relative;
  ChildProcess::Options o;
  o.argv = {relative};
  o.workDir = dir_.path() + "/elsewhere";
  o.stdoutTo = ChildProcess::Output::kPipe;
  ChildProcess child(o);
  // The path is made absolute by putting our directory in front, without tidying: any ".." in
  // `relative` is expected to survive in $0.
  EXPECT_EQ(readAll(child), here + "/" + relative + "|" + o.workDir + "\n");
  EXPECT_TRUE(child.wait().success());
}

TEST_F(ChildProcessTest, ExitCleanupEndsTheWholeGroup) {
  ChildProcess child(shell("sleep 100 & echo $!; wait"));
  char buf[64];
  std::string line;
  // One read may return part of the line, hence the loop. readAll() would not return here, since
  // the shell and its background `sleep` both keep the pipe open.
  while (line.find('\n') == std::string::npos) {
    size_t n = child.read(buf, sizeof buf);
    ASSERT_GT(n, 0u);
    line.append(buf, n);
  }
  pid_t background = std::stoi(line);
  EXPECT_EQ(ExitCleanup::pendingCount(), 1u);
  EXPECT_TRUE(ExitCleanup::runAll(10s));
  EXPECT_EQ(child.wait().text(), "signal 9");
  // The background process is the shell's child, not ours, so its end is observed through /proc,
  // where a zombie counts as ended.
  EXPECT_TRUE(waitUntilEnded(background)) << "the group's other member still runs";
}

TEST_F(ChildProcessTest, DestructorKillsAndReapsARunningChild) {
  pid_t pid;
  {
    ChildProcess child(shell("exec sleep 100"));
    pid = child.pid();
  }
  // The stat file must be gone altogether. A zombie still has one, so this proves the reaping as
  // well as the kill, which ended() could not tell apart.
  EXPECT_FALSE(std::ifstream("/proc/" + std::to_string(pid) + "/stat").good());
  EXPECT_EQ(ExitCleanup::pendingCount(), 0u);
}

TEST_F(ChildProcessTest, TheChildDiesWithItsParent) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    // The parent of the child: starts it, says its pid and ends without clean-up.
    ::close(report[0]);
    // No exception may leave this block: the forked copy would unwind into the test framework and
    // go on running tests as a second process.
    try {
      auto* child = new ChildProcess(shell("exec sleep 100"));  // never destroyed
      pid_t pid = child->pid();
      ssize_t ignored = ::write(report[1], &pid, sizeof pid);
      (void)ignored;
    } catch (...) {
    }
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t grandchild = 0;
  // If the middle process could not start the child, it ends without writing, and the read returns
  // 0 instead of blocking, because our copy of the write end is already closed.
  ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild),
            static_cast<ssize_t>(sizeof grandchild));
  ::close(report[0]);
  // The destructor in the middle process never ran: only the parent-death signal
  // can end the child.
  int status = 0;
  ::waitpid(middle, &status, 0);
  EXPECT_TRUE(waitUntilEnded(grandchild)) << "the child outlived its parent";
}

}  // namespace
}  // namespace nivra
