// SIGTERM and SIGINT as ordinary events: the signal handler only writes the signal
// number to a pipe, and a thread of its own reads it and calls `onSignal` there, where
// logging, locks and clean-up are safe. watch() installs the handlers once per
// process; a later call replaces the function.
#pragma once

#include <functional>

namespace nivra {

class TerminationSignals {
 public:
  static void watch(std::function<void(int signo)> onSignal);
  // "SIGTERM", "SIGINT", or "signal N".
  static const char* name(int signo);
};

}  // namespace nivra
