/*
 * Checks the system clock and the parking calls against real time and real threads. The long parks
 * ask for 10 s yet should end early, because an interrupt or unpark has to be remembered when it
 * arrives before the park begins. The interrupted mark is kept per thread, so a test that
 * interrupts its own thread also consumes the mark before it ends; a leftover one would make a
 * later park on that thread return false.
 */
#include "session/base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace nivra {
namespace {

TEST(Clock, SystemIsMonotonic) {
  int64_t a = Clock::system().nanoTime();
  int64_t b = Clock::system().nanoTime();
  // Equal readings are allowed, since two calls can fall within one tick of the clock.
  EXPECT_LE(a, b);
  EXPECT_EQ(&Clock::system(), &Clock::system());
}

TEST(Clock, SystemWallClockIsMillisecondsSinceTheEpoch) {
  auto millis = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The tested reading is bracketed by two others cut to milliseconds in the same way, so equality
  // at either end is fine.
  int64_t before = millis();
  int64_t now = Clock::system().currentTimeMillis();
  EXPECT_LE(before, now);
  EXPECT_LE(now, millis());
  EXPECT_EQ(Clock::system().monotonicMillis(), Clock::system().nanoTime() / 1000000);
}

TEST(Sleeper, ShortParkCompletes) {
  EXPECT_TRUE(Sleeper::system().park(1000000));  // 1 ms
  // Zero and negative times count as already passed: the result is true, as false is kept for an
  // interrupt.
  EXPECT_TRUE(Sleeper::system().park(0));
  EXPECT_TRUE(Sleeper::system().park(-5));
}

TEST(Sleeper, InterruptBeforeParkIsConsumedOnce) {
  ThreadInterrupts::interrupt(std::this_thread::get_id());
  EXPECT_FALSE(Sleeper::system().park(10'000'000'000));
  EXPECT_TRUE(Sleeper::system().park(0));  // the mark is gone
}

TEST(Sleeper, InterruptWakesAParkedThread) {
  // The thread hands over its own id, so the interrupt below cannot be sent before that thread is
  // running.
  std::promise<std::thread::id> started;
  // Starts as true, so the false expected at the end can only come from park().
  std::atomic<bool> parkResult{true};
  std::thread parked([&] {
    started.set_value(std::this_thread::get_id());
    parkResult = Sleeper::system().park(10'000'000'000);  // 10 s
  });
  // One interrupt is enough whether the park has begun yet or not; join() is the
  // only wait, so a lost interrupt shows as a 10 s stall and a failed expectation.
  ThreadInterrupts::interrupt(started.get_future().get());
  parked.join();
  EXPECT_FALSE(parkResult.load());
}

TEST(Sleeper, UnparkEndsAParkWithoutInterrupting) {
  std::promise<std::thread::id> started;
  std::atomic<bool> parkResult{false};
  std::atomic<bool> interrupted{true};
  std::thread parked([&] {
    started.set_value(std::this_thread::get_id());
    parkResult = Sleeper::system().park(10'000'000'000);  // 10 s
    // Has to run on the parked thread, because takeInterrupted() reports the mark of its caller.
    interrupted = ThreadInterrupts::takeInterrupted();
  });
  // Before or during the park alike; a lost unpark shows as a 10 s stall.
  ThreadInterrupts::unpark(started.get_future().get());
  parked.join();
  EXPECT_TRUE(parkResult.load());
  EXPECT_FALSE(interrupted.load());
}

TEST(ThreadInterrupts, TakeInterruptedClearsTheMark) {
  EXPECT_FALSE(ThreadInterrupts::takeInterrupted());
  ThreadInterrupts::interrupt(std::this_thread::get_id());
  EXPECT_TRUE(ThreadInterrupts::takeInterrupted());
  EXPECT_FALSE(ThreadInterrupts::takeInterrupted());
}

TEST(ThreadInterrupts, MarkBelongsToItsThreadOnly) {
  std::promise<void> marked;
  std::promise<void> checked;
  std::atomic<bool> otherSaw{true};
  std::thread other([&] {
    // Waits until the main thread is marked; otherwise a false here might only mean that it looked
    // too early.
    marked.get_future().wait();
    otherSaw = ThreadInterrupts::takeInterrupted();
    checked.set_value();
  });
  ThreadInterrupts::interrupt(std::this_thread::get_id());
  marked.set_value();
  checked.get_future().wait();
  other.join();
  EXPECT_FALSE(otherSaw.load());
  // The other thread's take left this mark in place; taking it here also cleans up for later
  // tests.
  EXPECT_TRUE(ThreadInterrupts::takeInterrupted());
}

TEST(ThreadInterrupts, InterruptBeforeTheThreadFirstParks) {
  std::promise<void> go;
  std::promise<std::thread::id> idReady;
  std::atomic<bool> parkResult{true};
  std::thread worker([&] {
    idReady.set_value(std::this_thread::get_id());
    // Holds the worker back until the interrupt has been made, so here the mark surely comes
    // before the park.
    go.get_future().wait();
    parkResult = Sleeper::system().park(10'000'000'000);
  });
  ThreadInterrupts::interrupt(idReady.get_future().get());
  go.set_value();
  worker.join();
  EXPECT_FALSE(parkResult.load());
}

}  // namespace
}  // namespace nivra
