// Seams over time: a monotonic clock and a sleeper that parks the calling thread.
// Tests inject their own to run deadline logic without sleeping.
#pragma once

#include <cstdint>
#include <thread>

namespace nivra {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nanoTime() = 0;
  static Clock& system();
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Parks for up to `nanos`; returns false when the thread was interrupted, true
  // when the time passed or the thread was unparked.
  virtual bool park(int64_t nanos) = 0;
  static Sleeper& system();
};

}  // namespace nivra

namespace nivra {

// Interruption of a parked thread (what Sleeper::system() and later waits honour).
class ThreadInterrupts {
 public:
  // Marks the thread interrupted and wakes it when it is parked.
  static void interrupt(std::thread::id thread);
  // Clears and returns the calling thread's interrupted mark.
  static bool takeInterrupted();
  // Ends the thread's current park early (or its next one, when it is not parked),
  // without marking it interrupted: for "what you wait for may be there now".
  static void unpark(std::thread::id thread);
};

}  // namespace nivra
