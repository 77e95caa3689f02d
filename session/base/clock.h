// Seams over time: a clock (monotonic time for durations and deadlines, wall-clock
// time for what records and people read) and a sleeper that parks the calling
// thread. Tests inject their own (session/base/testing/fake_time.h) to run deadline
// logic without sleeping.
#pragma once

#include <cstdint>
#include <thread>

namespace nivra {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic nanoseconds from an arbitrary origin: every time-out, deadline and
  // expiry is measured with this, never with the wall clock.
  virtual int64_t nanoTime() = 0;
  // Wall-clock milliseconds since the epoch: for time stamps in records and logs.
  virtual int64_t currentTimeMillis() = 0;
  // nanoTime() in whole milliseconds.
  int64_t monotonicMillis() { return nanoTime() / 1000000; }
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
