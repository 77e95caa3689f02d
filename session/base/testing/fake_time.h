// Test time: a clock that moves only when the test (or a sleeper over it) moves it,
// and a sleeper over that clock. Hand both wherever code takes a Clock and a Sleeper
// (a session through its client or the session harness, the encoder).
//
//   FakeClock clock;
//   FakeSleeper sleeper(clock);  // every park moves the clock on: time-outs pass at once
//   FakeSleeper frozen(clock, FakeSleeper::Mode::kFrozen);  // time stands until advance()
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "session/base/clock.h"

namespace nivra::testing {

class FakeClock : public Clock {
 public:
  // Monotonic time starts at 1 s, the wall clock at 2024-03-01 00:00:00 UTC.
  FakeClock() = default;
  int64_t nanoTime() override { return nanos_.load(); }
  // The wall-clock start plus every step, plus the jumps of the wall clock.
  int64_t currentTimeMillis() override {
    return wallOffsetMillis_.load() + nanos_.load() / 1000000;
  }
  // Both clocks move on by `step` (never back).
  void advance(std::chrono::nanoseconds step);
  // Only the wall clock moves (forward or back), as when the system time is set.
  void jumpWallClock(std::chrono::milliseconds by) { wallOffsetMillis_ += by.count(); }

 private:
  std::atomic<int64_t> nanos_{1000000000};
  std::atomic<int64_t> wallOffsetMillis_{1709251200000 - 1000};
};

class FakeSleeper : public Sleeper {
 public:
  enum class Mode {
    // A park moves the clock on by the time asked for and returns at once.
    kAdvance,
    // A park leaves the clock alone and returns within about 1 ms of real time (at
    // once on unpark), so a waiter looks again and sees time pass only when the
    // test advances the clock.
    kFrozen,
  };
  explicit FakeSleeper(FakeClock& clock, Mode mode = Mode::kAdvance) : clock_(clock), mode_(mode) {}
  // In both modes the thread's interruption mark (ThreadInterrupts) ends the park
  // with false and is cleared, as with the system sleeper.
  bool park(int64_t nanos) override;
  // Every park asked for, in order.
  std::vector<int64_t> parks() const;

 private:
  FakeClock& clock_;
  const Mode mode_;
  mutable std::mutex mu_;
  std::vector<int64_t> parks_;
};

}  // namespace nivra::testing
