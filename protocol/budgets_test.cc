/*
 * Checks the limits of a budget on one thread, then the blocking reservation with a second thread
 * that is woken by a release or by a cancel. The tests build their own budgets, and the one that
 * sets a system property clears it at its end.
 */
#include "protocol/budgets.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/system_properties.h"

namespace nivra {
namespace {

TEST(BudgetsTest, ReserveAndRelease) {
  ByteBudget b(100);
  EXPECT_FALSE(b.tryReserve(-1));
  EXPECT_TRUE(b.tryReserve(100));  // exactly what is left
  EXPECT_TRUE(b.tryReserve(0));    // zero always fits, even when exhausted
  EXPECT_FALSE(b.tryReserve(1));
  b.release(30);
  EXPECT_EQ(b.inUse(), 70);
  b.release(0);
  b.release(-5);
  EXPECT_EQ(b.inUse(), 70);
  b.release(1000);  // more than in use
  EXPECT_EQ(b.inUse(), 0);
}

TEST(BudgetsTest, MaximumMustBePositive) {
  try {
    SocketPacketFileBudget bad(0);
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "maxBytes must be greater than zero");
  }
}

// The process budget holds 700 and the reservation 600, so 100 must stay; a second give-back would
// bring it down to 0.
TEST(BudgetsTest, ReservationGivesBackOnce) {
  auto session = std::make_shared<SocketPacketFileBudget>(1000);
  auto process = std::make_shared<SocketPacketFileBudget>(1000);
  ASSERT_TRUE(session->tryReserve(600));
  ASSERT_TRUE(process->tryReserve(700));
  FileBudgetReservation r(session, process, 600);
  r.run();
  r.run();
  EXPECT_EQ(session->inUse(), 0);
  EXPECT_EQ(process->inUse(), 100);
}

TEST(BudgetsTest, ConnectionBudgetCoversTheConfiguredDataMaximum) {
  EXPECT_EQ(SocketPacketMemoryBudget::forConnection()->maxBytes(), 32LL * 1024 * 1024);
  // 100000000 is above the 32 MiB floor of 33554432, so the configured value wins.
  SystemProperties::set("nivra.plugin.socket.maxDataLengthBytes", "100000000");
  EXPECT_EQ(SocketPacketMemoryBudget::forConnection()->maxBytes(), 100000000);
  SystemProperties::clear("nivra.plugin.socket.maxDataLengthBytes");
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

TEST(BudgetsTest, AWaitingReservationTakesTheBytesAsSoonAsTheyComeBack) {
  ByteBudget budget(100);
  ASSERT_TRUE(budget.tryReserve(80));
  std::atomic<bool> reserved{false};
  std::thread waiter([&] {
    reserved = budget.reserveWaiting(50, [] { return false; });
  });
  // Gives the waiter time to block. The check that follows holds however late the thread starts,
  // as 50 cannot fit beside 80 of 100.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(reserved.load());
  budget.release(80);
  waiter.join();
  EXPECT_TRUE(reserved.load());
  EXPECT_EQ(budget.inUse(), 50);
}

TEST(BudgetsTest, AWaitingReservationEndsWhenCancelledOrWhenItCanNeverFit) {
  ByteBudget budget(100);
  // Neither call may wait: the condition never cancels, so waiting would hang the test.
  EXPECT_FALSE(budget.reserveWaiting(101, [] { return false; }));
  EXPECT_FALSE(budget.reserveWaiting(-1, [] { return false; }));
  ASSERT_TRUE(budget.tryReserve(100));
  std::atomic<bool> cancel{false};
  // Starts as true so that the false expected below can only come from the call.
  std::atomic<bool> result{true};
  std::thread waiter([&] { result = budget.reserveWaiting(10, [&] { return cancel.load(); }); });
  // Set before the wake-up, so a woken waiter finds it; a thread that starts later finds the
  // budget full and then the cancel.
  cancel = true;
  budget.wakeWaiters();
  waiter.join();
  EXPECT_FALSE(result.load());
  EXPECT_EQ(budget.inUse(), 100);
}

TEST(BudgetsTest, AForcedReservationMayOverdrawAndAvailableNeverGoesNegative) {
  ByteBudget budget(100);
  budget.forceReserve(150);
  EXPECT_EQ(budget.inUse(), 150);
  EXPECT_EQ(budget.available(), 0);
  EXPECT_FALSE(budget.tryReserve(1));
  budget.release(150);
  EXPECT_EQ(budget.available(), 100);
}

}  // namespace
}  // namespace nivra
