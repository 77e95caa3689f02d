/*
 * Turns signals into calls on an ordinary thread by way of a pipe. The handler writes the signal
 * number as one byte; a detached thread blocks on the read end and passes each byte to the
 * function currently stored in the shared Watcher, whose mutex guards it.
 */
#include "session/base/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace nivra {
namespace {

int gWritePipe = -1;

void onSignalHandler(int signo) {
  // write() may change errno under the code that was interrupted.
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(signo);
  if (gWritePipe >= 0) {
    ssize_t ignored = ::write(gWritePipe, &b, 1);
    (void)ignored;
  }
  errno = saved;
}

struct Watcher {
  std::mutex mu;
  std::function<void(int)> onSignal;
  bool installed = false;
};

Watcher& watcher() {
  static Watcher* w = new Watcher();  // outlives static destruction: its thread never ends
  return *w;
}

}  // namespace

void TerminationSignals::watch(std::function<void(int)> onSignal) {
  Watcher& w = watcher();
  std::lock_guard<std::mutex> lock(w.mu);
  w.onSignal = std::move(onSignal);
  if (w.installed) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // Set before sigaction(), so the handler finds the pipe from its first run.
  gWritePipe = fds[1];
  int readFd = fds[0];
  std::thread([readFd] {
    for (;;) {
      unsigned char b = 0;
      ssize_t n = ::read(readFd, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) return;
      std::function<void(int)> fn;
      {
        std::lock_guard<std::mutex> l(watcher().mu);
        // Copied under the lock and called outside it, so the callback may itself call watch()
        // without deadlock.
        fn = watcher().onSignal;
      }
      if (fn) fn(b);
    }
  }).detach();
  struct sigaction sa {};
  sa.sa_handler = onSignalHandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  w.installed = true;
}

const char* TerminationSignals::name(int signo) {
  switch (signo) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "signal";
  }
}

}  // namespace nivra
